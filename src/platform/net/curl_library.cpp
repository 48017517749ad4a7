/*
 * Opens libcurl at run time and fills a table of its functions, then runs its global set-up. A
 * load passes three stages, each with its own error code: opening the library (1), finding the
 * symbols (2) and the set-up (3). The outcome, good or bad, is held in a function-local static, so
 * a failed load isn't tried again in the same process.
 */
#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace tavrin::platform {
namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

template <typename F>
bool bind(void* handle, F& slot, const char* name, std::string& missing) {
  // The slot's type comes from libcurl's own declaration, so the cast gives the pointer its real
  // signature. Only the first absent name is kept for the error message.
  slot = reinterpret_cast<F>(::dlsym(handle, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

}  // namespace

Result<const CurlLibrary*> CurlLibrary::get() {
  // The table and the set-up run once; later callers share the outcome.
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

Result<const CurlLibrary*> CurlLibrary::load() {
  // RTLD_NOW resolves undefined symbols here, so a broken dependency fails as a load error rather
  // than in mid-transfer; RTLD_LOCAL keeps the symbols out of later global lookups.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Error{"TavrinNetwork", 1, std::string("cannot load ") + kLibraryName + ": " + (reason ? reason : "unknown")};
  }
  // Never closed: handles and callbacks into it may outlive any owner.
  static CurlLibrary library;
  std::string missing;
  auto* l = &library;
  bind(handle, l->easy_init, "curl_easy_init", missing);
  bind(handle, l->easy_cleanup, "curl_easy_cleanup", missing);
  bind(handle, l->easy_setopt, "curl_easy_setopt", missing);
  bind(handle, l->easy_getinfo, "curl_easy_getinfo", missing);
  bind(handle, l->easy_strerror, "curl_easy_strerror", missing);
  bind(handle, l->free, "curl_free", missing);
  bind(handle, l->multi_init, "curl_multi_init", missing);
  bind(handle, l->multi_cleanup, "curl_multi_cleanup", missing);
  bind(handle, l->multi_add_handle, "curl_multi_add_handle", missing);
  bind(handle, l->multi_remove_handle, "curl_multi_remove_handle", missing);
  bind(handle, l->multi_perform, "curl_multi_perform", missing);
  bind(handle, l->multi_poll, "curl_multi_poll", missing);
  bind(handle, l->multi_wakeup, "curl_multi_wakeup", missing);
  bind(handle, l->multi_info_read, "curl_multi_info_read", missing);
  bind(handle, l->slist_append, "curl_slist_append", missing);
  bind(handle, l->slist_free_all, "curl_slist_free_all", missing);
  bind(handle, l->url, "curl_url", missing);
  bind(handle, l->url_cleanup, "curl_url_cleanup", missing);
  bind(handle, l->url_get, "curl_url_get", missing);
  bind(handle, l->url_set, "curl_url_set", missing);
  if (!missing.empty()) return Error{"TavrinNetwork", 2, std::string(kLibraryName) + " has no " + missing};

  // Needed only for this one call, so it stays out of the table. It runs after every table entry
  // is known to be present.
  decltype(&::curl_global_init) globalInit = nullptr;
  if (!bind(handle, globalInit, "curl_global_init", missing)) {
    return Error{"TavrinNetwork", 2, std::string(kLibraryName) + " has no " + missing};
  }
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Error{"TavrinNetwork", 3, "the transfer library did not start"};
  return &library;
}

}  // namespace tavrin::platform
