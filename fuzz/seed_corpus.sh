#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets into DEST/<target>/: the
# example host's files, a few hand-made edge cases, and pieces of the real
# published file lists in ../shared/realdata/filelists/ when they are there
# (they are read, never copied into the repository).
#   fuzz/seed_corpus.sh DEST
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: seed_corpus.sh DEST}
host=$top/examples/host
realdata=${PALVORN_REALDATA:-$top/../shared/realdata/filelists}
mkdir -p "$dest"/{config,area_record,list_scan,text_to_int,names}

# seed TARGET: stores standard input under its checksum, as libFuzzer does.
seed() {
  local tmp; tmp=$(mktemp)
  cat >"$tmp"
  mv "$tmp" "$dest/$1/$(sha1sum <"$tmp" | cut -c1-40)"
}

# ---- config: PALVORN.CFG bytes
seed config <"$host/PALVORN.CFG"
tr -d '\r' <"$host/PALVORN.CFG" | seed config                 # LF line ends
tr -d '\n' <"$host/PALVORN.CFG" | seed config                 # CR line ends
printf 'Host\r\n\r\nC:\\BBS\\\r\n\r\n7\r\n  12  \r\n0007\r\n12 Games\r\n70000\r\n$1F\r\n-5\r\n\r\n\x1a9\r\n' | seed config
{ printf 'Full\r\n\r\nDATA\r\n\r\n'; for i in $(seq 1 150); do printf '%d\r\n' "$i"; done; } | seed config
{ printf '%0300d\r\n\r\n%0300d\r\n\r\n' 0 0; printf '%0260d\r\n' 7; } | seed config

# ---- area_record: a 16-bit area number, little-endian, then FAREA.DAT
for n in 1 2 5 7; do
  { printf "\\x$(printf %02x "$n")\\x00"; cat "$host/data/FAREA.DAT"; } | seed area_record
done
{ printf '\x02\x00'; head -c 2000 "$host/data/FAREA.DAT"; } | seed area_record  # a short last record

# ---- list_scan: list bytes
for list in "$host"/files/*.bbs "$host"/files/cd/*.bbs; do seed list_scan <"$list"; done
printf 'A.ZIP 77\r\n B.ZIP 5\r\n\r\nC.ZIP $400 x\r\nD.ZIP -10\nE.ZIP 1,234\rF 4096\r\n\x1aG.ZIP 9\r\n' | seed list_scan
{ printf 'LONG.ZIP '; head -c 300 /dev/zero | tr '\0' 7; printf ' x\r\nNEXT.ZIP 12\r\n'; } | seed list_scan
# Past the 64 KiB read-ahead: many lines, and one line longer than it.
for i in $(seq 1 120); do cat "$host/files/util.bbs"; done | seed list_scan
{ printf 'HUGE.ZIP 4096 '; head -c 70000 /dev/zero | tr '\0' d; printf '\r\nNEXT.ZIP 12\r\n'; } | seed list_scan
if [ -d "$realdata" ]; then
  for list in "$realdata"/*; do
    case $list in *.md) continue ;; esac
    size=$(stat -c %s "$list")
    for offset in 0 1 2 3 4 5 6 7; do           # up to eight 16 KiB pieces of each
      skip=$((offset * size / 8 / 16384))
      dd if="$list" bs=16384 skip="$skip" count=1 status=none | seed list_scan
    done
  done
fi

# ---- text_to_int: one byte that chooses the piece lengths, then the text
for word in 7 0007 '  7' '7 ' +7 -0 '' ' ' + - '$' '12 Games' 3.5 1,234 0x1F +-1 '$1F' '$1f' \
            '$0000000001' '$100000000' 2147483647 2147483648 99999999999 -2147483647 \
            -2147483648 '$FFFFFFFF' '-$80000000' '-$10' '$80000000'; do
  printf '\x07%s' "$word" | seed text_to_int
done
for list in "$host"/files/*.bbs; do
  tr '\r' '\n' <"$list" | while IFS= read -r line; do printf '\x0b%s' "$line" | seed text_to_int; done
done
# ---- names: one byte that shapes the drives, then a DOS name
for name in 'FILES\UTIL.BBS' '\BBS\FILES\UTIL .BBS' 'C:FILES\UTILITIES.BBS' \
            'C:\..\..\OUTSIDE.TXT' '..\..\..\OUTSIDE.TXT' 'FILES\NOSUCH\..\UTIL.BBS' \
            'FILES\LONGFI~1.BBS' 'FILES\AMBIGU~1.TXT' 'LONGDI~1\X.BBS' 'FILES\NUL.TXT' \
            'NUL:' 'NO\NUL' 'FILES\X.LST.OLD' 'LOOP\X' 'LISTS\UTIL.BBS' 'FAREA.DAT' \
            'DANGLE.LST' 'VIA\ETC\PASSWD' '\TMP\EVIL\ETC' 'LOCKED\IN.BBS' 'SEARCH\in.bbs' \
            'D:\X.BBS' 'Q:FILES\UTIL.BBS' 'Q:\X' '\\SERVER\SHARE\X' 'FILES\U?.BBS' \
            '\USER\OWN.BBS' '\USER\SELF.BBS' '\USER\DOWN\IN.BBS' '\USER\ROOTS.TXT' \
            '\USER\BBS\FILES\UTIL.BBS' '\USER\SLASH\ETC' '\USER\UP\OUTSIDE.TXT' \
            '\USER\OUT\ROOT.TXT' '\USER\ROUND' '\SWAP\A\IN.BBS' '\SWAP\B\ETC' \
            '\USER\NEW.LST' '\USER\SLASH\NEW.LST'; do
  for shape in '\x00' '\x83' '\xff' '\x43'; do printf "$shape%s" "$name" | seed names; done
done

echo "seeds in $dest: $(for t in config area_record list_scan text_to_int names; do printf '%s %s  ' "$t" "$(ls "$dest/$t" | wc -l)"; done)"
