// tools/league/ftn_outbound.h -- attaching a file for a link in a
// binkley-style outbound, the way FTN mailers take files to send:
//
//   OUTBOUND/NNNNnnnn.flo            net and node in hex, this zone
//   OUTBOUND.ZZZ/NNNNnnnn.flo        another zone (hex), beside the outbound
//   .../NNNNnnnn.pnt/0000PPPP.flo    a point of that node
//
// A .flo line "^/path/file" asks the mailer to send the file and delete it
// once sent. While NNNNnnnn.bsy (or .csy) exists the mailer is in a session
// with that node and the .flo is left alone; the tool makes its own .bsy
// while it appends. New files are given to the outbound directory's owner,
// so a mailer running as its own user can read and remove them.
#pragma once

#include <string>

#include "league/standings_file.h"

enum class OutboundResult { attached, busy, failed };

// Puts a copy of data named fileName beside the link's .flo and names it in
// the .flo. A copy already there (attached before) is left as it is. busy
// when the link stayed busy for waitMs; why says what failed.
OutboundResult outboundAttach(const std::string& outbound, int ownZone, const FtnAddress& link,
                              const std::string& fileName, const std::string& data, int waitMs,
                              std::string& why);

// The .flo's path relative to the outbound's parent, for messages and tests:
// "outb/00010002.flo".
std::string outboundFloName(const std::string& outbound, int ownZone, const FtnAddress& link);
