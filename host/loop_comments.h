#pragma once
// The loop of a sound file as game engines and players read it: the Vorbis
// comments LOOPSTART and LOOPLENGTH, in frames, in an Ogg Vorbis or FLAC
// file. libsndfile writes only its own fixed set of comments (title,
// artist, ...), so they are added to the finished file: FLAC's comment
// block through libFLAC, Ogg's comment header through libogg and
// libvorbis, the pages after it renumbered.

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// A loop in frames.
struct LoopFrames {
  std::uint64_t start;
  std::uint64_t length;
};

// The stream serial number of every Ogg file the export writes, in place
// of the random one libsndfile chooses: a file holds one stream, and so
// the same export gives the same files.
inline constexpr std::uint32_t EXPORT_OGG_SERIAL = 0x53414D50;

// Finishes a sound file of the export at `path`: adds LOOPSTART and
// LOOPLENGTH when there is a `loop` and the file is .ogg or .flac (any
// case), and gives an Ogg file EXPORT_OGG_SERIAL. Other files are left as
// they are. Nothing, or one line naming the file and what went wrong.
std::optional<std::string> finish_export_sound(const std::string& path, const std::optional<LoopFrames>& loop);

}  // namespace host
