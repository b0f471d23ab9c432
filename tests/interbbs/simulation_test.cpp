// A small network of boards in one process: whatever order, duplication and
// loss the network brings, every board ends with the counts of the latest
// ballots.
#include <gtest/gtest.h>

#include "bench/net_simulation.h"

namespace {

TEST(Simulation, TwelveBoardsConvergeToTheLatestBallotsThroughTheWholeToss) {
  netsim::Config c;
  c.boards = 12;
  c.callersPerBoard = 50;
  c.topics = 3;
  c.wire = true;  // signed echomail, judged by every board's toss
  c.seed = 11;
  netsim::Simulation sim(c);
  netsim::Result r = sim.Run();
  ASSERT_TRUE(r.converged) << "after " << r.rounds << " rounds";
  EXPECT_EQ(r.refused, 0u);
  // Some messages were lost on the way and sent again under new MSGIDs.
  EXPECT_GT(r.resendRounds, 0);
  EXPECT_GT(r.votes, 500u);
  std::uint64_t total = 0;
  for (const auto& counts : r.truth)
    for (int v : counts) total += static_cast<std::uint64_t>(v);
  EXPECT_GT(total, 0u);
  for (int b = 0; b < c.boards; ++b)
    for (int t = 0; t < c.topics; ++t) {
      auto v = sim.ViewAt(b, t);
      ASSERT_TRUE(v);
      std::vector<int> counts;
      for (const auto& ch : v->choices) counts.push_back(ch.votes);
      EXPECT_EQ(counts, r.truth[static_cast<std::size_t>(t)]) << "board " << b << " topic " << t;
    }
}

TEST(Simulation, HeavyLossAndFullTopicsStillConvergeThroughResends) {
  netsim::Config c;
  c.boards = 25;
  c.callersPerBoard = 20;
  c.topics = 2;
  c.loss = 0.1;  // ten times the network's
  c.duplicate = 0.2;
  c.proposeChance = 0.1;  // enough to fill a topic to its 20 choices
  c.maxRounds = 1000;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    c.seed = seed;
    netsim::Result r = netsim::Simulation(c).Run();
    EXPECT_TRUE(r.converged) << "seed " << seed << " rounds " << r.rounds << " resends "
                             << r.resendRounds;
    EXPECT_GT(r.resendRounds, 0) << "seed " << seed;
  }
}

}  // namespace
