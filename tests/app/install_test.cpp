// `cmake --install` as a Linux program is installed: the executables
// stripped, the link on PATH among the installed files, and one way to remove
// exactly what was installed (<prefix>/lib/tavrin/uninstall), which leaves
// another program's files and the folders they were in.
#include <elf.h>

#include <fstream>
#include <set>

#include "support/program_layout.h"
#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The section names of a 64-bit ELF file; empty when it is not one.
std::set<std::string> sectionNames(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return {};
  if (std::string(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))) ||
      header.e_shstrndx >= sections.size()) {
    return {};
  }
  const auto& names = sections[header.e_shstrndx];
  std::string table(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!in.read(table.data(), static_cast<std::streamsize>(table.size()))) return {};
  std::set<std::string> found;
  for (const auto& section : sections) {
    if (section.sh_name < table.size()) found.insert(table.c_str() + section.sh_name);
  }
  return found;
}

// Every entry under `root`, relative to it; folders end in "/".
std::set<std::string> entriesUnder(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const bool folder = entry.is_directory() && !entry.is_symlink();
    entries.insert(entry.path().lexically_relative(root).string() + (folder ? "/" : ""));
  }
  return entries;
}

TEST(InstallTest, InstallsStrippedListsTheLinkAndUninstallsExactlyWhatItInstalled) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  TempDir scratch;
  const fs::path prefix = scratch / "prefix";
  // Another program's files, in folders the install writes into too.
  writeFile(prefix / "bin/other", "#!/bin/sh\n");
  writeFile(prefix / "share/applications/other.desktop", "[Desktop Entry]\n");
  const std::set<std::string> before = entriesUnder(prefix);

  ASSERT_EQ(installIntoScratch(prefix, scratch.path()), 0) << readFile(scratch / "install.txt");
  EXPECT_TRUE(fs::exists(scratch / "install_manifest.txt")) << "CMake's own list went elsewhere";

  const fs::path home = prefix / "lib/tavrin";
  for (const char* program : {"tavrin", "tavrin-sandbox"}) {
    SCOPED_TRACE(program);
    const auto sections = sectionNames(home / program);
    ASSERT_TRUE(sections.contains(".text")) << "not an ELF executable";
    EXPECT_FALSE(sections.contains(".symtab"));
    EXPECT_FALSE(sections.contains(".debug_info"));
    EXPECT_LE(fs::file_size(home / program), fs::file_size(buildDir() / program));
  }

  // The link on PATH is one of the installed files, and so is everything else.
  ASSERT_TRUE(fs::is_symlink(prefix / "bin/tavrin"));
  EXPECT_EQ(fs::read_symlink(prefix / "bin/tavrin"), "../lib/tavrin/tavrin");
  std::set<std::string> listed;
  std::istringstream list(readFile(home / "installed-files"));
  for (std::string line; std::getline(list, line);) listed.insert(line);
  EXPECT_TRUE(listed.contains("bin/tavrin"));
  EXPECT_TRUE(listed.contains("lib/tavrin/uninstall"));
  EXPECT_TRUE(listed.contains("lib/tavrin/installed-files"));
  EXPECT_FALSE(fs::exists(home / "Resources/config.json")) << "no app config: the packaged layout";
  EXPECT_FALSE(listed.contains("bin/")) << "a folder that was there before is not the install's";
  EXPECT_TRUE(listed.contains("share/icons/hicolor/"));
  for (const auto& entry : entriesUnder(prefix)) {
    if (before.contains(entry)) continue;
    EXPECT_TRUE(listed.contains(entry)) << entry << " was installed but is not listed";
  }

  const std::string uninstall =
      shellQuoted(home / "uninstall") + " > " + shellQuoted(scratch / "uninstall.txt") + " 2>&1";
  ASSERT_EQ(std::system(uninstall.c_str()), 0) << readFile(scratch / "uninstall.txt");
  EXPECT_EQ(entriesUnder(prefix), before) << readFile(scratch / "uninstall.txt");
}

}  // namespace
}  // namespace tavrin::testing
