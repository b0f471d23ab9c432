// kivored's network jobs: the shared polls between member boards
// (docs/interbbs.md). Doors never touch the network; these jobs, run from
// the board's event around the tosser and the mailer, do:
//
//   /NETKEY        make the board's key pair (KIVORNET.KEY, mode 0600) and
//                  print "<address> = <public key>" for [net.members]
//   /NETSHARE=<n>  share local topic n: it goes out at the next /NETSCAN
//   /NETSCAN       every local change since the last scan, as one packet in
//                  [net] outbound_packets
//   /NETTOSS       every new message of the data area, applied
//
// What ties the network to the data files is KIVORNET.MAP
// (votedata/net_map.h). A shared topic's KIVOR1.DAT record holds the
// network's counts: the ballots that count of every board's voters
// (KIVORNET.DAT), this board's callers' votes (KIVOR2.DAT) not sent yet in
// place of their earlier ballots, so every screen, bulletin and export shows
// them as it shows any topic, and a door's vote adds to them as to any. A copy of
// another board's topic takes no own choices here (only the origin places
// choices, so none is stored that could still be refused), and its rules
// are the origin's.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "editor/maintenance_survey.h"
#include "editor/maintenance_switches.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "votedata/data_files.h"

namespace editor {

bool IsNetJob(Job job);

// Runs a network job on the board in `dir` (empty or ending in "/"); returns
// the exit code: 0 done (messages refused are told on standard error), 64
// usage or a bad [net] setting, 66 an area, directory, key or file that
// cannot be read, 74 a file that cannot be written, 75 busy.
int RunNetJob(const JobRequest& request, std::string_view dir, platform::Clock& clock,
              std::int64_t deadline, platform::Calendar& calendar);

// Whether topic record `topic` of the open `files` may take the sysop's
// change `job`: an empty text when it may, else why not. Only the origin
// changes a shared topic's rules, and no board its texts (the network
// carries none of their changes).
std::string SharedTopicRefusal(const votedata::DataFiles& files, std::string_view dir,
                               std::int32_t topic, Job job);

// For /CHECK and /REPAIR: sets in `standing` (the votes of KIVOR2.DAT per
// topic and choice) each shared topic's counts as the network counts them:
// the ballots of every board (this board's callers' votes as sent, and their
// votes not sent yet). A finding when the network's files cannot be read
// (the counts of shared topics are then checked against KIVOR2.DAT alone;
// the next /NETTOSS sets them again).
std::optional<Finding> CountSharedTopics(const votedata::DataFiles& files, std::string_view dir,
                                         StandingCounts& standing);

}  // namespace editor
