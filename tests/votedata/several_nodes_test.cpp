// Several door nodes voting, changing votes, adding choices and topics on the
// same files at the same moment: nothing is lost or counted twice, also when
// one caller is on several nodes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"

namespace {

using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

constexpr int kNodes = 8;
constexpr int kStepsPerNode = 80;
constexpr int kFirstTopics = 3;

// One node's work. Its own callers' last stored choice per topic (by text) and
// the number of topics it added go to `report`, one item a line.
int RunNode(const std::string& dir, int node, int startFd) {
  // All nodes start together, so their updates really overlap.
  char go;
  if (read(startFd, &go, 1) != 1) return 10;
  DataFiles files;
  if (OpenDataFiles(files, dir, false) != SessionOpen::kOpened) return 11;

  std::mt19937 random(static_cast<unsigned>(node) * 7919u + 1u);
  std::map<std::pair<std::string, int>, std::string> lastChoice;
  int added = 0;
  const std::string own[2] = {"node" + std::to_string(node) + "-a",
                              "node" + std::to_string(node) + "-b"};
  for (int step = 0; step < kStepsPerNode; ++step) {
    int action = static_cast<int>(random() % 10);
    if (action == 0) {
      std::string title = "Topic of node " + std::to_string(node) + " #" + std::to_string(step);
      if (AppendTopic(files, MakeTopic(title, own[0], {"yes", "no"})) == AppendResult::kAppended)
        ++added;
      continue;
    }
    // "everyone" calls from every node at once; the others from one node each.
    const std::string name = action == 1 ? "everyone" : own[random() % 2];
    const std::int32_t topics = files.topics.Count();
    const auto topic = static_cast<std::int32_t>(random() % static_cast<unsigned>(topics));
    TopicRecord seen;
    files.topics.Read(topic, &seen);
    int choice = 0;
    std::string text;
    if (random() % 4 == 0) {
      text = "own " + std::to_string(node) + "." + std::to_string(step);
    } else {
      choice =
          1 + static_cast<int>(random() % static_cast<std::mt19937::result_type>(seen.choiceCount));
    }
    TopicRecord stored;
    StoreResult r = StoreVote(files, topic, choice, text, name, &stored);
    if (r == StoreResult::kTopicFull) continue;
    if (r != StoreResult::kStored) return 12;
    int c = choice == 0 ? stored.choiceCount : choice;
    if (name != "everyone")
      lastChoice[{name, topic}] = stored.choices[static_cast<std::size_t>(c - 1)].Str();
  }

  std::ofstream report(dir + "node" + std::to_string(node) + ".txt");
  report << added << "\n";
  for (const auto& [key, choiceText] : lastChoice)
    report << key.first << "\t" << key.second << "\t" << choiceText << "\n";
  return report.good() ? 0 : 13;
}

// One session of caller `name` on node `node`: votes, changed votes and own
// choices on random topics, each checked against what the session then
// finds, and now and then a new topic. Several nodes share each caller.
int RunSessionNode(const std::string& dir, int node, const std::string& name, int startFd) {
  char go;
  if (read(startFd, &go, 1) != 1) return 10;
  DataFiles files;
  if (OpenDataFiles(files, dir, false) != SessionOpen::kOpened) return 11;
  std::mt19937 random(static_cast<unsigned>(node) * 104729u + 3u);
  for (int step = 0; step < kStepsPerNode; ++step) {
    if (random() % 12 == 0) {
      AppendTopic(files, MakeTopic("Added on " + std::to_string(node), name, {"yes", "no"}));
      continue;
    }
    const auto topic = static_cast<std::int32_t>(
        random() % static_cast<std::mt19937::result_type>(files.topics.Count()));
    TopicRecord seen;
    files.topics.Read(topic, &seen);
    const bool own = random() % 5 == 0;
    const int choice = own ? 0
                           : 1 + static_cast<int>(random() % static_cast<std::mt19937::result_type>(
                                                                 seen.choiceCount));
    StoreResult r = StoreVote(files, topic, choice, own ? "own " + std::to_string(node) : "", name);
    if (r == StoreResult::kTopicFull) continue;
    if (r != StoreResult::kStored) return 12;
    // The vote is there, whichever node of the caller changes it next.
    if (!TopicsVotedBy(files, name).test(static_cast<std::size_t>(topic))) return 13;
    if (!FindVote(files, topic, name).has_value()) return 14;
  }
  return 0;
}

// Starts `count` nodes running `node(n, startFd)` in children, lets them all
// go at once and expects each to end with 0.
template <typename Node>
void RunNodes(int count, Node node) {
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> nodes;
  for (int n = 0; n < count; ++n) {
    pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      _exit(node(n, start[0]));
    }
    nodes.push_back(pid);
  }
  close(start[0]);
  const std::string go(static_cast<std::size_t>(count), 'g');
  ASSERT_EQ(write(start[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
  close(start[1]);
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

void WriteFirstTopics(const TempDir& dir) {
  std::string topics;
  for (int k = 0; k < kFirstTopics; ++k)
    topics += TopicBytes("Start " + std::to_string(k), "Sysop", {"red", "green", "blue"}, {}, 0);
  dir.Write("KIVOR1.DAT", topics);
  dir.Write("KIVOR2.DAT", "");
}

TEST(SeveralNodes, NoUpdateIsLost) {
  TempDir dir;
  WriteFirstTopics(dir);
  const std::string path = dir.Path() + "/";
  RunNodes(kNodes, [&](int node, int startFd) { return RunNode(path, node, startFd); });

  const auto topicRecords = TopicsIn(dir);
  const auto voteRecords = VotesIn(dir);
  EXPECT_EQ(dir.Size("KIVOR1.DAT") % 1572, 0);
  EXPECT_EQ(dir.Size("KIVOR2.DAT") % 39, 0);
  EXPECT_TRUE(InvariantsHold(topicRecords, voteRecords));

  // Every topic added is there, and every caller's last vote is exactly what
  // its node stored last.
  int added = 0;
  std::map<std::pair<std::string, int>, std::string> expected;
  for (int node = 0; node < kNodes; ++node) {
    std::istringstream report(dir.Read("node" + std::to_string(node) + ".txt"));
    int n = 0;
    report >> n;
    added += n;
    report.ignore();
    std::string line;
    while (std::getline(report, line)) {
      std::istringstream fields(line);
      std::string name, topic, text;
      std::getline(fields, name, '\t');
      std::getline(fields, topic, '\t');
      std::getline(fields, text);
      expected[{name, std::stoi(topic)}] = text;
    }
  }
  EXPECT_EQ(topicRecords.size(), static_cast<std::size_t>(kFirstTopics + added));
  std::map<std::pair<std::string, int>, std::string> actual;
  for (const auto& v : voteRecords) {
    if (v.voterName.View() == "everyone") continue;
    actual[{v.voterName.Str(), v.topicIndex}] =
        topicRecords[v.topicIndex].choices[v.choiceNumber - 1].Str();
  }
  EXPECT_EQ(actual, expected);
}

TEST(SeveralNodes, OneCallerOnSeveralNodesHoldsOneVotePerTopic) {
  TempDir dir;
  WriteFirstTopics(dir);
  const std::string path = dir.Path() + "/";
  RunNodes(kNodes, [&](int node, int startFd) {
    return RunSessionNode(path, node, "caller " + std::to_string(node % 3), startFd);
  });
  const auto topicRecords = TopicsIn(dir);
  const auto voteRecords = VotesIn(dir);
  EXPECT_EQ(dir.Size("KIVOR2.DAT") % 39, 0);
  EXPECT_TRUE(InvariantsHold(topicRecords, voteRecords));
  EXPECT_GT(voteRecords.size(), static_cast<std::size_t>(kFirstTopics));
}

}  // namespace
