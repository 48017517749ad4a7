# Writes THIRD-PARTY-NOTICES.md from the Debian copyright files of the
# libraries the program links (run with -P at build time; OUT names the file).
# A package whose copyright file is not on the build machine is named with a
# note, so the list stays whole.
set(packages
  "libx11-6|Xlib, the X11 client library"
  "libxi6|the X Input extension library"
  "libxtst6|the XTest extension library"
  "libxfixes3|the XFixes extension library"
  "libxrandr2|the RandR extension library"
  "libxcb1|the X C binding"
  "libpulse0|the PulseAudio client library"
  "libdbus-1-3|the D-Bus library"
  "libsystemd0|sd-bus, from the systemd library"
  "libsoxr0|the SoX resampler"
  "libsndfile1|libsndfile"
  "libpango-1.0-0|Pango"
  "libcairo2|cairo"
  "libfontconfig1|Fontconfig"
  "libharfbuzz0b|HarfBuzz"
  "libglib2.0-0|GLib"
  "libicu72|ICU"
  "libzip4|libzip"
  "nlohmann-json3-dev|JSON for Modern C++"
)
if(NOT OUT)
  message(FATAL_ERROR "ThirdPartyNotices.cmake needs -DOUT=<file>")
endif()
set(text "# Third-party notices\n\nTavrin links the libraries below. Each one's copyright and licence follow, as the Debian package that provides it states them.\n")
foreach(entry IN LISTS packages)
  string(FIND "${entry}" "|" split)
  string(SUBSTRING "${entry}" 0 ${split} package)
  math(EXPR rest "${split} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 what)
  set(copyright "/usr/share/doc/${package}/copyright")
  string(APPEND text "\n## ${what} (${package})\n\n")
  if(EXISTS "${copyright}")
    file(READ "${copyright}" body)
    string(APPEND text "${body}\n")
  else()
    string(APPEND text "The copyright file of ${package} was not on the machine that built this copy; see the package's own copyright file.\n")
  endif()
endforeach()
get_filename_component(folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
