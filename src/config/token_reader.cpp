#include "config/token_reader.h"

#include <cstring>
#include <initializer_list>

#include "platform/file.h"

namespace {

// States, which are also the actions taken on entering them.
constexpr uint8_t kInToken = 0;      // append the character
constexpr uint8_t kTokenEnded = 1;   // finish the token, read the character again
constexpr uint8_t kBetween = 2;      // skip the character
constexpr uint8_t kLineEnd = 3;      // return without a token
constexpr uint8_t kInputEnd = 4;     // return without a token

constexpr int kStates = 5;
// Columns 0..255 are bytes; this one is the end of the input.
constexpr int kEndSymbol = 256;

uint8_t g_token_table[kStates][kEndSymbol + 1];

}  // namespace

void BuildTokenTable() {
  std::memset(g_token_table, kInToken, sizeof g_token_table);
  for (int state = 0; state < kStates; ++state) g_token_table[state][kEndSymbol] = kInputEnd;
  g_token_table[kInToken][kEndSymbol] = kTokenEnded;
  for (unsigned char byte : {'\t', '\n', '\r', ' '}) g_token_table[kInToken][byte] = kTokenEnded;
  g_token_table[kBetween][static_cast<unsigned char>('\t')] = kBetween;
  g_token_table[kBetween][static_cast<unsigned char>(' ')] = kBetween;
  g_token_table[kBetween][static_cast<unsigned char>('\n')] = kLineEnd;
  g_token_table[kBetween][static_cast<unsigned char>('\r')] = kLineEnd;
}

bool TokenReader::ReadToken(char* dest, size_t size) {
  if (status_ != kTokenReading || size < 2) return false;
  uint8_t state = kBetween;
  size_t count = 0;
  last_token_cut_ = false;
  for (;;) {
    int symbol;
    if (position_ < end_) {
      symbol = buffer_[position_++];
    } else {
      int64_t got = PlatformRead(handle_, buffer_, sizeof buffer_);
      if (got <= 0) {
        status_ = got < 0 ? kTokenReadError : kTokenEndOfFile;
        position_ = end_ = 0;
        symbol = kEndSymbol;
      } else {
        end_ = static_cast<size_t>(got);
        symbol = buffer_[0];
        position_ = 1;
      }
    }
    state = g_token_table[state][symbol];
    switch (state) {
      case kInToken:
        if (++count == size) {
          // Full: this character begins the next call's token.
          dest[count - 1] = '\0';
          --position_;
          last_token_cut_ = true;
          return true;
        }
        dest[count - 1] = static_cast<char>(symbol);
        break;
      case kTokenEnded:
        dest[count] = '\0';
        // The blank or line end that ended the token is read again; at the
        // end of the input the status already says there is nothing more.
        if (symbol != kEndSymbol) --position_;
        return true;
      case kBetween:
        break;
      default:
        return false;
    }
  }
}
