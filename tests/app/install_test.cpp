// `cmake --install` as a Linux program is installed: the executables
// stripped, the link on PATH among the installed files, and one way to remove
// exactly what was installed (<prefix>/lib/tavrin/uninstall), which leaves
// another program's files and the folders they were in, and the person's own.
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
  for (const char* program : {"tavrin", "tavrin-app", "tavrin-sandbox"}) {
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

// The uninstall takes the person's login entry along only when it starts the
// program being removed (as the program writes it: quoted, since this prefix
// has a space), wherever the XDG variables put it; another program's entry and
// the person's own files stay, and the uninstall names where those are.
TEST(InstallTest, UninstallRemovesTheLoginEntryOfTheRemovedProgramOnly) {
  TempDir scratch;
  const fs::path prefix = scratch / "a prefix";
  ASSERT_EQ(installIntoScratch(prefix, scratch.path()), 0) << readFile(scratch / "install.txt");
  const fs::path home = prefix / "lib/tavrin";
  const std::string script = readFile(home / "uninstall");
  const std::string list = readFile(home / "installed-files");
  const std::string removed = "\"" + (home / "tavrin").string() + "\"";

  struct Case {
    const char* name;
    std::string command;      // the entry's Exec=
    bool configHome;          // XDG_CONFIG_HOME set, the entry below it
    bool entryStays;
  };
  const Case cases[] = {
      {"the removed program", removed, false, false},
      {"the removed program, under XDG_CONFIG_HOME", removed, true, false},
      {"another program", "/opt/other/lib/tavrin/tavrin", false, true},
      {"another program with the same name elsewhere", "\"" + (scratch / "b prefix/lib/tavrin/tavrin").string() + "\"",
       true, true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path user = scratch / ("home" + std::to_string(run++));
    const fs::path config = c.configHome ? user / "config" : user / ".config";
    const fs::path entry = config / "autostart/tavrin.desktop";
    const std::string text = "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=" + c.command + "\n";
    writeFile(entry, text);
    writeFile(user / ".local/share/tavrin/history.json", "[]");
    // The first run removes the files; later ones find only the entry to look at.
    writeFile(home / "uninstall", script);
    fs::permissions(home / "uninstall", fs::perms::owner_exec, fs::perm_options::add);
    writeFile(home / "installed-files", list);

    std::string command = "env -i PATH=/usr/bin:/bin HOME=" + shellQuoted(user);
    if (c.configHome) command += " XDG_CONFIG_HOME=" + shellQuoted(config);
    command += " " + shellQuoted(home / "uninstall") + " > " + shellQuoted(scratch / "uninstall.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(scratch / "uninstall.txt");
    const std::string said = readFile(scratch / "uninstall.txt");
    if (c.entryStays) {
      EXPECT_EQ(readFile(entry), text) << said;
    } else {
      EXPECT_FALSE(fs::exists(entry)) << said;
      EXPECT_NE(said.find("Removed: " + entry.string()), std::string::npos) << said;
    }
    EXPECT_TRUE(fs::exists(user / ".local/share/tavrin/history.json"));
    for (const fs::path& kept : {user / ".local/share/tavrin", config / "tavrin", user / ".local/state/tavrin"}) {
      EXPECT_NE(said.find(": " + kept.string() + "\n"), std::string::npos) << kept << " is not named\n" << said;
    }
    EXPECT_FALSE(fs::exists(home / "tavrin"));
  }
}

}  // namespace
}  // namespace tavrin::testing
