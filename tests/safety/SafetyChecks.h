#pragma once
// Helpers shared by the safety tests: reading trees by content and spotting
// the engine's temporary files.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/PathText.h"

namespace safety {

namespace fs = std::filesystem;

// How a test runs the engine: a copy, or a move whose renames stay on one
// file system or are made to cross devices.
enum class Mode { Copy, MoveSameFs, MoveOtherFs };
std::string ModeName(Mode m);

std::string ReadFile(const fs::path& p);
void WriteFile(const fs::path& p, const std::string& content);

// A name the engine gives its temporary files: ".brindlecot-<token>-<n>.tmp".
bool IsTempName(const fs::path& name);

// Every regular file below root (links neither followed nor listed).
std::vector<fs::path> FilesBelow(const fs::path& root);
// The temporary files among them.
std::vector<fs::path> TempFilesBelow(const fs::path& root);

// Path -> content of every file below root, temporary files left out.
std::map<fs::path, std::string> Contents(const fs::path& root);

// Printable text of a native path.
std::string Show(const fs::path& p);

// Deterministic, distinct content of `size` bytes that starts with `label`.
std::string MakeContent(const std::string& label, std::size_t size);

}  // namespace safety
