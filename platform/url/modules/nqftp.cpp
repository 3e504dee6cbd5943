// The ftp handler library: URLs beginning "ftp:".
#include "platform/url/modules/url_curl.h"

namespace urlmod {
const Scheme kScheme = {0xE4E41645u, "ftp", "", false};
}  // namespace urlmod
