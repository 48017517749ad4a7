// The stand-in feed server (tools/update-feed/feed_server.py) run for a test
// suite: HTTPS on loopback with a certificate made at start. The scenario is
// a JSON file the server reads at every request; requests are recorded.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/net/http_client.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "update/update_feed.h"

namespace tavrin::testing {

// Construction starts the server and blocks until it prints one JSON line with its ports and
// certificate file. From then on, test and server talk through files in dir_: scene() writes the
// scenario and requests() reads the record.
class FeedServer {
 public:
  static constexpr const char* kOutsideHost = "elsewhere.test";

  FeedServer() {
    const char* source = std::getenv("TAVRIN_SOURCE_DIR");
    platform::ProcessSpec spec;
    spec.executable = "/usr/bin/python3";
    spec.arguments = {std::string(source ? source : ".") + "/tools/update-feed/feed_server.py",
                      "--dir", dir_.path().string(), "--site", std::string(UpdateFeed::siteDomain()),
                      "--other", kOutsideHost, "--lifetime", "600"};
    // The child gets just these variables. The second stops Python from writing bytecode caches
    // into the source tree.
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"PYTHONDONTWRITEBYTECODE", "1"}};
    spec.standardInput = platform::Stdio::pipe();
    spec.standardOutput = platform::Stdio::pipe();
    process_ = platform::Process::launch(spec);
    const std::string line = readLine(process_->stdoutFd(), 30000);
    const auto ready = platform::parseJsonObject(line);
    if (!ready) {
      // ASSERT macros can't be used in a constructor, so the failure is recorded and the ports
      // stay 0.
      ADD_FAILURE() << "feed server did not start: " << line;
      return;
    }
    port = static_cast<int>(platform::jsonIntOr(*ready, "port", 0));
    wrongPort = static_cast<int>(platform::jsonIntOr(*ready, "wrong_port", 0));
    caFile = platform::jsonStringOr(*ready, "ca", "");
  }

  ~FeedServer() {
    // Closing its input asks the server to finish; if it is still running after the wait, it is
    // terminated and then waited for, so no child is left behind.
    process_->closeStdin();
    if (!process_->waitFor(5)) {
      process_->terminate();
      process_->wait();
    }
  }

  // Every host the tests use goes to this server (or to the one with a certificate for another host).
  platform::HttpClient::TestRoute route(bool certificateForAnotherHost = false) const {
    const std::string target = "127.0.0.1:" + std::to_string(certificateForAnotherHost ? wrongPort : port);
    const std::string site(UpdateFeed::siteDomain());
    return {{site + ":443:" + target, "www." + site + ":443:" + target, std::string(kOutsideHost) + ":443:" + target},
            std::filesystem::path(caFile)};
  }

  void scene(const platform::Json& scenario) const {
    writeFile(dir_.path() / "scenario.json.tmp", platform::dumpJson(scenario));
    // The rename swaps the file in one step, so a request sees either the old scenario or the new
    // one, never half of it.
    std::filesystem::rename(dir_.path() / "scenario.json.tmp", dir_.path() / "scenario.json");
  }

  std::vector<platform::Json> requests() const {
    std::vector<platform::Json> found;
    std::istringstream lines(readFile(dir_.path() / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      // Lines that don't parse as an object are skipped.
      if (auto json = platform::parseJsonObject(line)) found.push_back(*json);
    }
    return found;
  }

  // Removing a file that isn't there is no error, so this can be called before the first request.
  void clearRequests() const { std::filesystem::remove(dir_.path() / "requests.jsonl"); }

  int port = 0;
  int wrongPort = 0;
  std::string caFile;

 private:
  static std::string readLine(int fd, int timeoutMs) {
    std::string line;
    char c = 0;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      // The timeout starts again for each byte. On timeout, error or end of input the caller gets
      // what has arrived so far.
      if (poll(&p, 1, timeoutMs) <= 0) return line;
      if (read(fd, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }

  // Declared before process_ because members are destroyed in reverse, so the folder outlasts the
  // process handle.
  TempDir dir_;
  std::shared_ptr<platform::Process> process_;
};

}  // namespace tavrin::testing
