// What distinguishes the http and ftp handler libraries, which share one
// libcurl implementation of the URL entry points (url_curl.cpp).
#pragma once

#include <cstdint>

namespace urlmod {

struct Scheme {
  uint32_t tag;                 // first word of every stream of this library
  const char* protocols;        // libcurl protocols allowed for the request
  const char* redir_protocols;  // and for redirections ("" : none followed)
  bool http;                    // directory listings are HTML pages, not NLST
};

// Defined by each library (nqhttp.cpp, nqftp.cpp).
extern const Scheme kScheme;

}  // namespace urlmod
