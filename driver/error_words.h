// DOS error numbers and names in plain words, for the lines below a
// refusal that say why and for the completion message: the file services
// give the number, the console the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/name_rules.h"

// The reason for error e, such as "Path not found (DOS error 3): a
// directory on the way is missing"; a number without words of its own is
// just "DOS error e".
std::string DosErrorWords(DosError e);

// True when name is one that DOS refuses outright, whatever is on the
// disk: a character DOS never allows in a name (* ? " < > |, a stray
// colon, a control byte), a name that ends in a separator, or none at all.
bool IsRefusedDosName(std::string_view name);
// The DOS device a name names (NUL, CON, ...), in any directory, or None.
NameDevice DeviceOfDosName(std::string_view name);
