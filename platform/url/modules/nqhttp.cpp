// The http handler library: URLs beginning "http:", redirections followed to
// http and https.
#include "platform/url/modules/url_curl.h"

namespace urlmod {
const Scheme kScheme = {0xE4E41644u, "http", "http,https", true};
}  // namespace urlmod
