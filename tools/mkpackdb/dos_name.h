// DOS 8.3 file names as INSTALL sees them on a distribution floppy: the
// directory search reports them in upper case and INSTALL creates the
// installed file under that name.
#pragma once

#include <string>
#include <string_view>

namespace tev::mkpackdb {

// ASCII letters a-z made capitals; every other byte kept.
std::string upper_case(std::string_view name);

// True for a valid upper-case 8.3 name: one to eight characters, optionally
// a dot and one to three more; characters A-Z, 0-9 and ! # $ % & ' ( ) - @
// ^ _ ` { } ~.
bool is_dos_name(std::string_view name);

}  // namespace tev::mkpackdb
