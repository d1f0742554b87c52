#pragma once

#include <cstddef>
#include <string>

// Payload compression of the broker protocol: zlib streams (RFC 1950) and
// gzip members (RFC 1952). No function here throws; failures show in the
// result (false, 0 or an empty string).
namespace orvane {

// No inflating function produces more than this; a payload that would is
// refused as a whole, so a small crafted payload cannot exhaust memory.
inline constexpr std::size_t kMaxInflatedSize = std::size_t{64} << 20;

// Deflates length bytes of src as one zlib stream at level 9. With sizeOnly
// nothing is written and *outLength receives the compressed size; otherwise
// *outLength holds the capacity of dest on entry and the bytes written on
// return, and output that does not fit is a failure.
bool CompressBuffer(const void* src, int length, char* dest, int* outLength, bool sizeOnly);

// The size-only pass of CompressBuffer; 0 when it fails.
int CompressedSize(const void* src, int length);

// Inflates one zlib stream, with the same sizeOnly and *outLength rules as
// CompressBuffer. Fails on corrupt or truncated data, on a stream that wants
// a preset dictionary and on more than kMaxInflatedSize bytes of output.
// Empty input succeeds with length 0.
bool DecompressBuffer(const void* src, int length, char* dest, int* outLength, bool sizeOnly);

// The size-only pass of DecompressBuffer; 0 when it fails.
int DecompressedSize(const void* src, int length);

// The whole of data as one zlib stream (an empty input gives a complete
// stream of 8 bytes); empty only when zlib fails.
std::string CompressString(const std::string& data);

// The inflated bytes of one complete zlib stream; empty on any failure, so an
// empty result cannot be told from a stream of nothing.
std::string DecompressString(const std::string& data);

// As DecompressString; *error (when not null) receives Z_STREAM_END for a
// complete stream, otherwise the failure: zlib's code, Z_BUF_ERROR for input
// that ends inside the stream, Z_MEM_ERROR for output over the limit.
std::string DecompressStringEx(const std::string& data, int* error);

// One gzip member: fixed header (no name, time 0, system 11), raw deflate,
// CRC-32 and length. Empty only when zlib fails.
std::string GzipCompressString(const std::string& data);

// The decoded data of all gzip members in data, joined. Input that does not
// start with the gzip magic bytes is returned unchanged. Decoding stops at
// the first damage (bad header, corrupt or truncated data, wrong CRC-32) and
// keeps what was decoded up to there, the data of a member with a wrong
// CRC-32 included; bytes after the last member that are not a gzip member are
// ignored. More than kMaxInflatedSize bytes of output in all gives an empty
// result.
std::string GzipDecompressString(const std::string& data);

}  // namespace orvane
