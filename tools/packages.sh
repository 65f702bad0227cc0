installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# Installs the Debian packages named as arguments that are not installed
# yet, when this user may (root, or sudo without a password). Sourced by
# the set-up scripts.
install_missing() {
  local missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then sudo="sudo -n"; else
      echo "Please install: ${missing[*]}" >&2; return 1
    fi
  fi
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Installs the named packages as install_missing does, but lets no service
# start meanwhile (a policy-rc.d that refuses every start, where the system
# has no policy of its own), then leaves the systemd units named in $1
# disabled and stopped: a server that the tests run for themselves serves
# nothing on this machine, now or after a reboot. Packages that are there
# already, and their units, are left as they are.
install_stopped() {
  local units=$1 sudo="" policy=/usr/sbin/policy-rc.d made="" status=0 p missing=()
  shift
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  if [ ! -e "$policy" ] && $sudo true 2>/dev/null; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy" &&
      made=1
  fi
  install_missing "${missing[@]}" || status=$?
  [ -z "$made" ] || $sudo rm -f "$policy"
  if command -v systemctl >/dev/null; then
    # shellcheck disable=SC2086
    $sudo systemctl disable --now $units >/dev/null 2>&1 || true
  fi
  return $status
}
