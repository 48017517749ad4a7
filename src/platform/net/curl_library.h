// CurlLibrary: libcurl, opened on first use instead of at start-up. Linking it
// would load two dozen libraries (TLS, Kerberos, LDAP, SSH...) into every launch,
// though only an update check or a download needs them.
//
// Rules:
// - `get()` opens the library once (thread-safe) and hands out the same table
//   from then on; a failure is kept and returned to every caller.
// - The table is read-only after loading and lives until the process ends.
// - `get()` also runs libcurl's global set-up once, so callers never do.
#pragma once

#include <curl/curl.h>

#include "platform/result.h"

namespace tavrin::platform {

class CurlLibrary {
 public:
  static Result<const CurlLibrary*> get();

  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;

 private:
  CurlLibrary() = default;
  static Result<const CurlLibrary*> load();
};

}  // namespace tavrin::platform
