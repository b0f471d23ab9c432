// The rules the data files keep whatever callers did: whole records, one
// vote of a caller on a topic, every vote on a topic and choice that exist,
// and every count equal to the vote records.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_files.h"

namespace doortest {

// Every rule the files must keep, whatever the nodes did. Returns what is broken.
inline std::string CheckInvariants(const DoorFiles& dir) {
  std::string broken;
  std::vector<votedata::TopicRecord> topics = dir.Topics();
  std::vector<votedata::VoteRecord> votes = dir.Votes();
  if (dir.Size("KIVOR1.DAT") % 1572 != 0) broken += "a partial topic record\n";
  if (dir.Size("KIVOR2.DAT") % 39 != 0) broken += "a partial vote record\n";
  std::map<std::pair<int, int>, int> perChoice;
  std::map<int, int> perTopic;
  std::set<std::pair<int, std::string>> voters;
  for (const votedata::VoteRecord& v : votes) {
    if (v.topicIndex >= topics.size()) broken += "a vote on a topic that does not exist\n";
    ++perChoice[{v.topicIndex, v.choiceNumber}];
    ++perTopic[v.topicIndex];
    if (!voters.insert({v.topicIndex, v.voterName.Str()}).second)
      broken += v.voterName.Str() + " holds two votes on topic " +
                std::to_string(v.topicIndex + 1) + "\n";
  }
  for (std::size_t t = 0; t < topics.size(); ++t) {
    const votedata::TopicRecord& r = topics[t];
    std::string name = "topic " + std::to_string(t + 1);
    if (r.choiceCount < 1 || r.choiceCount > 20) {
      broken += name + " has " + std::to_string(r.choiceCount) + " choices\n";
      continue;
    }
    int sum = 0;
    for (int i = 1; i <= 20; ++i) {
      int records = perChoice[{static_cast<int>(t), i}];
      if (i <= r.choiceCount) {
        sum += r.votes[static_cast<std::size_t>(i - 1)];
        if (r.choices[static_cast<std::size_t>(i - 1)].Empty())
          broken += name + " has an empty choice\n";
      }
      if ((i <= r.choiceCount ? r.votes[static_cast<std::size_t>(i - 1)] : 0) != records)
        broken +=
            name + " choice " + std::to_string(i) + " counts " +
            std::to_string(i <= r.choiceCount ? r.votes[static_cast<std::size_t>(i - 1)] : 0) +
            " but has " + std::to_string(records) + " vote records\n";
    }
    if (r.totalVotes != perTopic[static_cast<int>(t)] || r.totalVotes != sum)
      broken += name + " total " + std::to_string(r.totalVotes) + ", records " +
                std::to_string(perTopic[static_cast<int>(t)]) + ", sum " + std::to_string(sum) +
                "\n";
  }
  return broken;
}

}  // namespace doortest
