#include "host/loop_comments.h"

#include <FLAC/metadata.h>
#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace host {

namespace {

using Bytes = std::vector<unsigned char>;

std::string lower_extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::optional<std::string> flac_loop_comments(const std::string& path, const std::string& start,
                                              const std::string& length) {
  const auto failed = [&](FLAC__Metadata_Chain* chain) {
    const char* why = FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)];
    return "cannot finish " + path + ": " + why;
  };
  FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
  if (chain == nullptr) return "cannot finish " + path + ": out of memory";
  std::optional<std::string> problem;
  if (!FLAC__metadata_chain_read(chain, path.c_str())) {
    problem = failed(chain);
  } else {
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(it, chain);
    FLAC__StreamMetadata* comments = nullptr;
    do {
      if (FLAC__metadata_iterator_get_block_type(it) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        comments = FLAC__metadata_iterator_get_block(it);
      }
    } while (comments == nullptr && FLAC__metadata_iterator_next(it));
    if (comments == nullptr) {
      // After the stream information, which comes first.
      FLAC__metadata_iterator_init(it, chain);
      comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
      if (!FLAC__metadata_iterator_insert_block_after(it, comments)) {
        FLAC__metadata_object_delete(comments);
        comments = nullptr;
      }
    }
    bool added = comments != nullptr;
    for (const auto& [name, value] : {std::pair{"LOOPSTART", &start}, std::pair{"LOOPLENGTH", &length}}) {
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      added = added && FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value->c_str()) &&
              FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false);
    }
    FLAC__metadata_iterator_delete(it);
    if (!added) {
      problem = "cannot finish " + path + ": out of memory";
    } else {
      // Without the padding, the comments make the metadata longer than
      // the file's, and libFLAC then writes the whole file anew into a
      // temporary file beside it and renames that over it: a write cut
      // short leaves the finished file as it was, where one in place, over
      // the padding, would leave it half edited.
      if (!FLAC__metadata_chain_write(chain, false, false)) problem = failed(chain);
    }
  }
  FLAC__metadata_chain_delete(chain);
  return problem;
}

// One page as it is in the file.
struct Page {
  Bytes header;
  Bytes body;
};

void put_page(Bytes& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// The Vorbis headers of `pages` (the first `used` pages, which hold them
// and nothing else) with the loop's comments added when there is one, then
// the other pages, renumbered after them; every page of EXPORT_OGG_SERIAL.
// False when the file is not laid out so.
bool rewrite_ogg(const std::vector<Page>& pages, const std::optional<LoopFrames>& loop, Bytes& out) {
  if (pages.empty()) return false;
  ogg_page first{const_cast<unsigned char*>(pages[0].header.data()), static_cast<long>(pages[0].header.size()),
                 const_cast<unsigned char*>(pages[0].body.data()), static_cast<long>(pages[0].body.size())};
  const int serial = ogg_page_serialno(&first);
  ogg_stream_state in;
  ogg_stream_init(&in, serial);
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  std::vector<Bytes> headers;
  std::size_t used = 0;
  bool ok = true;
  while (ok && headers.size() < 3 && used < pages.size()) {
    ogg_page page{const_cast<unsigned char*>(pages[used].header.data()), static_cast<long>(pages[used].header.size()),
                  const_cast<unsigned char*>(pages[used].body.data()), static_cast<long>(pages[used].body.size())};
    ++used;
    ok = ogg_stream_pagein(&in, &page) == 0;
    ogg_packet packet;
    while (ok && ogg_stream_packetout(&in, &packet) == 1) {
      ok = headers.size() < 3 && vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
      if (ok) headers.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
  }
  ok = ok && headers.size() == 3;
  // The audio begins on a page of its own.
  if (ok && used < pages.size()) {
    ogg_page next{const_cast<unsigned char*>(pages[used].header.data()), static_cast<long>(pages[used].header.size()),
                  const_cast<unsigned char*>(pages[used].body.data()), static_cast<long>(pages[used].body.size())};
    ok = ogg_page_continued(&next) == 0;
  }
  if (ok) {
    if (loop) {
      vorbis_comment_add_tag(&comment, "LOOPSTART", std::to_string(loop->start).c_str());
      vorbis_comment_add_tag(&comment, "LOOPLENGTH", std::to_string(loop->length).c_str());
    }
    ogg_packet packets[3];
    ogg_packet new_comment;
    vorbis_commentheader_out(&comment, &new_comment);
    for (std::size_t i = 0; i < 3; ++i) {
      packets[i] = {};
      packets[i].packet = const_cast<unsigned char*>(headers[i].data());
      packets[i].bytes = static_cast<long>(headers[i].size());
      packets[i].packetno = static_cast<ogg_int64_t>(i);
    }
    packets[0].b_o_s = 1;
    packets[1].packet = new_comment.packet;
    packets[1].bytes = new_comment.bytes;
    ogg_stream_state os;
    ogg_stream_init(&os, static_cast<int>(EXPORT_OGG_SERIAL));
    ogg_page page;
    long written = 0;
    // The identification header alone on the first page, the other two on
    // the pages after it, as a Vorbis stream begins.
    ogg_stream_packetin(&os, &packets[0]);
    while (ogg_stream_flush(&os, &page) != 0) put_page(out, page), ++written;
    ogg_stream_packetin(&os, &packets[1]);
    ogg_stream_packetin(&os, &packets[2]);
    while (ogg_stream_flush(&os, &page) != 0) put_page(out, page), ++written;
    ogg_stream_clear(&os);
    ogg_packet_clear(&new_comment);
    const long shift = written - static_cast<long>(used);
    for (std::size_t i = used; i < pages.size(); ++i) {
      Bytes header = pages[i].header;
      Bytes body = pages[i].body;
      ogg_page audio{header.data(), static_cast<long>(header.size()), body.data(), static_cast<long>(body.size())};
      const auto number = static_cast<std::uint32_t>(ogg_page_pageno(&audio) + shift);
      for (unsigned b = 0; b < 4; ++b) {
        header[14 + b] = static_cast<unsigned char>(EXPORT_OGG_SERIAL >> (8 * b));
        header[18 + b] = static_cast<unsigned char>(number >> (8 * b));
      }
      ogg_page_checksum_set(&audio);
      put_page(out, audio);
    }
  }
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  ogg_stream_clear(&in);
  return ok;
}

// Replaces the file at `path` with `bytes`: they are written into a
// temporary file in the same folder, with the file's permissions, which is
// then renamed over it, so that a write cut short (a full disk, a kill)
// leaves the file as it was. Nothing, or the system's reason.
std::optional<std::string> replace_whole_file(const std::string& path, const Bytes& bytes) {
  struct stat original;
  if (::stat(path.c_str(), &original) != 0) return std::strerror(errno);
  const std::filesystem::path target(path);
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) of a
  // literal put before a string in a Release build.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string temporary = (target.parent_path() / hidden).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  int error = ::fchmod(fd, original.st_mode & 07777) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n == 0) error = ENOSPC;  // no progress: the disk takes no more
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error == 0) return std::nullopt;
  ::unlink(temporary.c_str());
  return std::strerror(error);
}

std::optional<std::string> finish_ogg(const std::string& path, const std::optional<LoopFrames>& loop) {
  const std::string cannot = "cannot finish " + path + ": ";
  std::ifstream in(path, std::ios::binary);
  if (!in) return cannot + std::strerror(errno);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::copy(file.begin(), file.end(), buffer);
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  std::vector<Page> pages;
  std::size_t read = 0;
  ogg_page page;
  // Up to the end of the file, or to the first byte that is not part of a
  // whole page (-1) or the start of one cut short (0).
  while (ogg_sync_pageout(&sync, &page) == 1) {
    pages.push_back({Bytes(page.header, page.header + page.header_len), Bytes(page.body, page.body + page.body_len)});
    read += static_cast<std::size_t>(page.header_len + page.body_len);
  }
  ogg_sync_clear(&sync);
  // What is left would be lost with the rewrite.
  if (!pages.empty() && read != file.size()) return cannot + "the file is damaged";
  Bytes out;
  if (!rewrite_ogg(pages, loop, out)) return cannot + "not an Ogg Vorbis file as this program writes them";
  if (const auto problem = replace_whole_file(path, out)) return cannot + *problem;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> finish_export_sound(const std::string& path, const std::optional<LoopFrames>& loop) {
  const std::string extension = lower_extension(path);
  if (extension == ".flac" && loop) {
    return flac_loop_comments(path, std::to_string(loop->start), std::to_string(loop->length));
  }
  if (extension == ".ogg") return finish_ogg(path, loop);
  return std::nullopt;
}

}  // namespace host
