// Other copies of the program, Pardex copies and MetaStock, found through a
// fake process table.
#include <gtest/gtest.h>

#include "logic/system/process_list.h"
#include "main_window_fakes.h"

namespace lumero {
namespace {

// A table in which the program's own process is 100.
test::FakeProcesses Table() {
  test::FakeProcesses table;
  table.ownId = 100;
  return table;
}

TEST(ProcessList, OtherCopiesByCaseInsensitiveSubstringOfTheFileNameOwnProcessExcluded) {
  test::FakeProcesses table = Table();
  table.processes = {{100, "/opt/app/lumero"},      {101, "/home/u/LUMERO"},  {102, "/x/old-lumero"},
                     {103, "/x/lumer"},             {104, "/x/lumero/other"}, {105, "/usr/bin/bash"}};
  EXPECT_EQ(CountOtherCopies(table, "/opt/app/lumero"), 2);
  table.processes.resize(1);
  EXPECT_EQ(CountOtherCopies(table, "/opt/app/lumero"), 0);
}

TEST(ProcessList, ForeignPardexCopiesAreMatchedByExactFileNameAndKilledOnlyWhenAsked) {
  test::FakeProcesses table = Table();
  table.processes = {{200, "/opt/app/pardex"}, {201, "/elsewhere/PARDEX"}, {202, "/elsewhere/pardex-helper"},
                     {203, "/elsewhere/oldpardex"}};
  EXPECT_EQ(CheckForeignPardex(table, "/opt/app/", false), 1);
  EXPECT_TRUE(table.terminated.empty());
  EXPECT_EQ(FindOwnPardex(table, "/opt/app/").id, 200u);

  EXPECT_EQ(CheckForeignPardex(table, "/opt/app/", true), 1);
  EXPECT_EQ(table.terminated, (std::vector<unsigned long>{201}));
  EXPECT_EQ(FindOwnPardex(table, "/opt/app/").id, 200u);
}

TEST(ProcessList, OnlyAPardexInExactlyTheProgramsFolderIsTheOwnCopy) {
  // File names are case-sensitive: another letter case is another folder.
  test::FakeProcesses table = Table();
  table.processes = {{200, "/opt/Lumero/pardex"}, {201, "/OPT/LUMERO/PARDEX"}, {202, "/opt/lumero/Pardex"},
                     {203, "/opt/lumero/sub/pardex"}};
  EXPECT_EQ(FindOwnPardex(table, "/opt/lumero/").id, 0u);
  TerminateOwnPardex(table, "/opt/lumero/");
  EXPECT_TRUE(table.terminated.empty()) << "no other folder's copy is ended at exit";
  EXPECT_EQ(CheckForeignPardex(table, "/opt/lumero/", false), 4);

  table.processes.push_back({204, "/opt/lumero/pardex"});
  EXPECT_EQ(FindOwnPardex(table, "/opt/lumero/").path, "/opt/lumero/pardex");
  EXPECT_EQ(CheckForeignPardex(table, "/opt/lumero/", false), 4);
  TerminateOwnPardex(table, "/opt/lumero/");
  EXPECT_EQ(table.terminated, (std::vector<unsigned long>{204}));
}

TEST(ProcessList, TheOwnPardexIsEndedAtExitEvenWhenSeveralRunAndTheLoopIsBounded) {
  test::FakeProcesses table = Table();
  table.processes = {{200, "/opt/app/pardex"}, {201, "/opt/app/pardex"}, {202, "/other/pardex"}};
  TerminateOwnPardex(table, "/opt/app/");
  EXPECT_EQ(table.terminated, (std::vector<unsigned long>{200, 201}));

  // A copy that survives its termination does not hold the exit for ever.
  class Immortal final : public IProcessTable {
   public:
    std::vector<ProcessEntry> List() override { return {{300, "/opt/app/pardex"}}; }
    bool Terminate(const ProcessEntry&) override { return ++tries, true; }
    unsigned long OwnId() override { return 1; }
    int tries = 0;
  } immortal;
  TerminateOwnPardex(immortal, "/opt/app/", 5);
  EXPECT_EQ(immortal.tries, 5);
}

TEST(ProcessList, MetaStockRunsWhenAProgramFileNameContainsItsName) {
  test::FakeProcesses table = Table();
  table.processes = {{300, "/usr/bin/bash"}};
  EXPECT_FALSE(IsMetaStockRunning(table));
  table.processes.push_back({301, "/opt/ms/MSWIN"});
  EXPECT_TRUE(IsMetaStockRunning(table));
}

TEST(ProcessList, TheSystemTableListsThisProcessUnderItsOwnId) {
  IProcessTable& table = SystemProcesses();
  bool found = false;
  for (const ProcessEntry& p : table.List())
    if (p.id == table.OwnId()) found = p.path.ends_with("/lumero_logic_tests");
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lumero
