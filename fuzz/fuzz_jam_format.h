// What the Jam fuzz targets expect of a Jam base, read from the format's
// rules alone (not through the program's reader): whether the linker head
// must find the base damaged, which messages are live, and what each live
// header's subfields hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JamFormatReading {
  // The base header is too short or has no signature; the index size is no
  // multiple of 8, or a message number (BaseMsgNum + record) lies outside
  // 1..0xFFFFFFFE; two records lead to one header; a header a record leads
  // to lies in the base header or past the end, or has no signature or
  // another revision than 1; a live header (no deleted bit) carries another
  // MessageNumber than its record's, has subfields past the file or a text
  // past the text file, or overlaps the live header before it.
  bool damaged = false;
  bool empty = false;          // sound, and no live message
  std::vector<uint64_t> live;  // PackJamMessage words, ascending by header offset
};

JamFormatReading ReadJamAsFormat(const uint8_t* jhr, uint64_t size, const uint8_t* index, uint64_t index_size,
                                 uint64_t text_size);

// The subfields behind the header at h, walked one by one: broken when one
// runs past the region; otherwise the first subfields 4, 5 and 6, and for 4
// and 5, where absent, the first kludge subfield (2000) that begins "MSGID: "
// or "REPLY: " (the value behind those 7 bytes).
struct JamFormatFields {
  bool broken = false;
  std::string msgid, reply, subject;
  bool has_msgid = false, has_reply = false, has_subject = false;
};

JamFormatFields ReadJamFieldsAsFormat(const uint8_t* h);
