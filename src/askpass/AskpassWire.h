#pragma once
// What the askpass program and the application say to each other over the
// application's private socket. Plain C++, no Qt: both sides include it.
//
// ssh starts the askpass with its question as the one argument. The
// askpass connects to the socket named by socketVariable (a socket in the
// application's runtime folder, which must be a folder of our own with no
// rights for anybody else), writes the question (at most questionLimit
// bytes), shuts its side for writing and reads the reply until the
// application closes the connection:
//   'A' then the answer's bytes: print them and a line feed for ssh;
//   'H': ask the user on the controlling terminal, echo off;
//   'V': the same with echo on (a yes/no or fingerprint question);
//   after 'H' or 'V', any bytes are a mark (UTF-8) for a question that is
//   not the client's own: shown first, marked out, with the question
//   folded onto the same line;
//   anything else, or nothing: no answer (exit status 1).
// The application learns who asks from the connection itself
// (SO_PEERCRED): the answer goes only to the ssh it started.

#include <cstddef>

namespace AskpassWire {

inline constexpr char socketVariable[] = "QUELLMARK_ASKPASS_SOCKET";
inline constexpr char programName[] = "QuellmarkAskpass";
inline constexpr std::size_t questionLimit = 4096;
inline constexpr std::size_t replyLimit = 4096;

inline constexpr char answer = 'A';
inline constexpr char askHidden = 'H';
inline constexpr char askVisible = 'V';
inline constexpr char refused = 'N';

} // namespace AskpassWire
