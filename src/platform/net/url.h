// Url: an absolute address as the platform's URL parser reads it (libcurl's URL
// API). The text given is kept as the absolute string; the parts are read from
// it without re-encoding. Parsing never throws: a text the parser refuses, or
// one without a scheme, gives no value. A value type, safe to copy across threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

class Url {
 public:
  static std::optional<Url> parse(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // as written; may be empty
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  const std::string& path() const { return path_; }      // "/" when none was written
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  std::optional<int> port() const { return port_; }
  // The path's last segment ("" for "/").
  std::string lastPathComponent() const;

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::optional<int> port_;
};

}  // namespace tavrin::platform
