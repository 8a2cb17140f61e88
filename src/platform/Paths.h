#pragma once
// File names as the system writes them (backslashes, any case, ".dll") mapped onto this host.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Backslashes become slashes; nothing else changes.
std::string toHostPath(std::string_view path);

// The path as it exists on disk: as written when it exists, otherwise looked up once more folder by
// folder without regard to case (the first match in directory order wins). Empty when nothing matches.
std::optional<std::string> findExisting(std::string_view path);

// The name a file the program writes is given: as findExisting finds its folder, its own name as written.
// Where case matters, a.kdb and A.kdb are two files, and a file written as A.kdb must not land on a.kdb.
std::string outputPath(std::string_view path);

// Files kept beside another while it is replaced (a temporary, one set aside) add at most this many bytes
// to its name.
constexpr std::size_t sideNameRoom = 24;
// What the names of such files begin with: the file's name itself where it and sideNameRoom more bytes
// fit one name of the file system (255 bytes), else its beginning and a check of the whole name, so
// that names beside two long names that begin alike still differ.
std::string sideStem(std::string_view fileName);
// The path of a file beside the given one, named by its side stem and the suffix (at most sideNameRoom
// bytes).
std::string sidePath(std::string_view path, std::string_view suffix);

// "X.dll" names the shared library "X.so"; any other name is kept.
std::string libraryFileName(std::string_view name);

// The folder of the running program, with no trailing slash.
std::string programFolder();

// The folder for files a program keeps beside itself (symbol cache, logs): its own folder where it may
// write there, which is what stored configurations hold; else a folder of the user's own,
// $XDG_CACHE_HOME/<product> or else $HOME/.cache/<product> (the user's home folder when HOME is unset).
// `perUser` tells which one was chosen.
std::string writableProgramFolder(bool* perUser = nullptr);
// The same for a program folder given by name.
std::string writableFolder(const std::string& program, bool* perUser = nullptr);

// The choice itself, from what the host answers: the program folder, whether it may be written, and the
// values of XDG_CACHE_HOME and the home folder (null when unset); only absolute folders count.
std::string chooseWritableFolder(const std::string& program, bool writable, const char* cacheHome,
                                 const char* home, bool* perUser);

// A name from outside (a target's, read from a profile) as one file name: slashes, backslashes and
// control characters become "_", and a name of dots alone becomes as many "_", so that a path made of a
// folder and this name stays in that folder. Empty stays empty.
std::string fileNameFrom(std::string_view name);

// The folder where the program keeps the files the system wrote at the root of the user's drive (logs,
// developer aids): $XDG_DATA_HOME/Krestovan, else $HOME/.local/share/Krestovan, else /tmp/Krestovan;
// made owner-only when it is created.
std::string userDataFolder();

// Joins a folder and a name with one slash; a name that is absolute is returned as it is.
std::string joinFolder(std::string_view folder, std::string_view name);

} // namespace platform
