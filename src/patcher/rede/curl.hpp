#pragma once
// libcurl behind one header. Only include this header from .cpp files.

#include <curl/curl.h>

#include "patcher/base/handle.hpp"

namespace qv {

using CurlPtr = handle<CURL, curl_easy_cleanup>;
using CurlShPtr = handle<CURLSH, curl_share_cleanup>;
using CurlUrlPtr = handle<CURLU, curl_url_cleanup>;
using CurlSlistPtr = handle<curl_slist, curl_slist_free_all>;
using CurlTextoPtr = handle<char, curl_free>;

}  // namespace qv
