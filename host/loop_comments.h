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

// Adds LOOPSTART=`start` and LOOPLENGTH=`length` to the finished file at
// `path` when it is .ogg or .flac (any case); other files are left as they
// are. Nothing, or one line naming the file and what went wrong.
std::optional<std::string> write_loop_comments(const std::string& path, std::uint64_t start, std::uint64_t length);

}  // namespace host
