// Records synthetic speech into a marked recording folder through the
// long-capture writer, as a long dictation does, and then waits to be killed:
//   long_capture_recorder RECOVERY_ROOT UUID EXPECTED
// The header is synced once, then more audio reaches the file behind it. The
// samples the file holds at that point are copied to EXPECTED, their frame
// count and the frames the writer took are printed with "ready", and the
// process pauses until a signal ends it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/capture_writer.h"
#include "capture/long_capture_adoption.h"
#include "platform/audio/audio_format.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 4) {
    std::fprintf(stderr, "usage: long_capture_recorder RECOVERY_ROOT UUID EXPECTED\n");
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const fs::path folder = root / argv[2];
    fs::create_directories(root);
    ::chmod(root.c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("cannot create the recording folder");
    tavrin::writeLongCaptureMarker(folder);
    const auto format = tavrin::platform::AudioFormat::make(tavrin::platform::CommonFormat::float32, 48000, 1, false);
    tavrin::LongCaptureWriter writer(folder / "audio.wav", *format);
    std::int64_t position = 0;
    if (!tavrin::feedSynthetic(writer, 2.0, position, *format)) throw std::runtime_error("append failed");
    writer.syncHeader();
    // Written after the last tick: on disk, but not yet in the header.
    if (!tavrin::feedSynthetic(writer, 3.3, position, *format)) throw std::runtime_error("append failed");

    std::ifstream audio(folder / "audio.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(audio)), std::istreambuf_iterator<char>());
    std::ofstream(argv[3], std::ios::binary) << bytes.substr(44);
    std::printf("%zu %lld ready\n", (bytes.size() - 44) / 2, static_cast<long long>(writer.frameCount()));
    std::fflush(stdout);
    for (;;) ::pause();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "long_capture_recorder: %s\n", error.what());
    return 1;
  }
}
