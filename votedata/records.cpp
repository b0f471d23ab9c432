/*
 * Fits names to the records' 36-character name fields.
 */
#include "votedata/records.h"

namespace votedata {

// The result points into userName's storage, which must outlive it.
std::string_view StoredName(std::string_view userName) {
  return userName.substr(0, 36);
}

}  // namespace votedata
