// Other copies of the program, Pardex copies and MetaStock, found through a
// fake process table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// A process is a copy when its program's file name ends with the program's
// own file name, letter case aside; a name that holds it elsewhere, or a
// folder of that name, is another program.
TEST(ProcessList, ACopyIsAProgramWhoseFileNameEndsWithTheProgramsOwnName) {
  struct Case {
    const char* path;
    bool copy;
  };
  const Case cases[] = {
      {"/opt/app/lumero", true},        {"/home/u/LUMERO", true},          {"/x/old-lumero", true},
      {"/x/OldLumero", true},           {"/x/lumero_helper", false},       {"/build/bin/lumero_logic_tests", false},
      {"/x/lumero.sh", false},          {"/x/lumero-2", false},            {"/x/lumer", false},
      {"/x/lumero/other", false},       {"/x/lumero/", false},             {"/usr/bin/bash", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::FakeProcesses table = Table();
    table.processes = {{100, "/opt/app/lumero"}, {101, c.path}};
    std::vector<ProcessEntry> copies;
    EXPECT_EQ(CountOtherCopies(table, "/opt/app/lumero", &copies), c.copy ? 1 : 0);
    EXPECT_EQ(copies.size(), c.copy ? 1u : 0u);
    if (c.copy) {
      EXPECT_EQ(copies[0].path, c.path);
    }
  }
  test::FakeProcesses alone = Table();
  alone.processes = {{100, "/opt/app/lumero"}};
  EXPECT_EQ(CountOtherCopies(alone, "/opt/app/lumero"), 0) << "the program's own process is no copy";
  EXPECT_EQ(CountOtherCopies(alone, "/opt/app/"), 0) << "a path without a file name has no copies";
}

// Generated tables: program names of any case and length, copies that end
// with the name behind any prefix, other programs that hold it followed by
// something, or in a folder name. Exactly the copies count, and they are the
// ones reported.
TEST(ProcessList, GeneratedTablesCountExactlyTheProgramsThatEndWithTheName) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  const auto word = [&](const char* letters, int most) {
    std::string text;
    for (int i = 1 + pick(most); i > 0; --i) text += letters[pick(static_cast<int>(std::strlen(letters)))];
    return text;
  };
  const auto anyCase = [&](std::string text) {
    for (char& c : text)
      if (pick(2) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string name = word("abcdefghijklmnopqrstuvwxyz", 10);
    test::FakeProcesses table = Table();
    table.processes.push_back({100, "/opt/" + word("abc", 3) + "/" + name});
    std::vector<std::string> expected;
    for (unsigned long id = 200; id < 200u + static_cast<unsigned long>(pick(20)); ++id) {
      std::string path;
      switch (pick(4)) {
        case 0:  // a copy, perhaps behind a prefix
          path = "/" + word("xyz", 3) + "/" + (pick(2) == 0 ? word("-_.0123456789", 4) : "") + anyCase(name);
          expected.push_back(path);
          break;
        case 1:  // the name followed by something a name never ends with
          path = "/" + word("xyz", 3) + "/" + anyCase(name) + word("-_.", 2) + word("0123456789", 3);
          break;
        case 2:  // a folder of that name
          path = "/" + anyCase(name) + "/" + word("0123456789", 5);
          break;
        default:  // the own process again, under its id: never a copy
          table.processes.push_back({100, "/usr/bin/" + name});
          continue;
      }
      table.processes.push_back({id, path});
    }
    std::shuffle(table.processes.begin(), table.processes.end(), random);
    std::vector<ProcessEntry> copies;
    ASSERT_EQ(CountOtherCopies(table, "/opt/app/" + name, &copies), static_cast<int>(expected.size()))
        << name;
    std::vector<std::string> found;
    for (const ProcessEntry& copy : copies) found.push_back(copy.path);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

// Pardex and MetaStock are found by the same rule as the program's copies.
TEST(ProcessList, PardexAndMetaStockAreProgramsWhoseFileNameEndsWithTheirName) {
  struct Case {
    const char* path;
    bool pardex, metastock;
  };
  const Case cases[] = {
      {"/elsewhere/pardex", true, false},      {"/elsewhere/PARDEX", true, false},
      {"/elsewhere/oldpardex", true, false},   {"/elsewhere/pardex-helper", false, false},
      {"/opt/ms/MSWIN", false, true},          {"/opt/ms/old_mswin", false, true},
      {"/opt/ms/mswin_helper", false, false},  {"/opt/mswin/bash", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::FakeProcesses table = Table();
    table.processes = {{300, c.path}};
    EXPECT_EQ(CheckForeignPardex(table, "/opt/app/", false), c.pardex ? 1 : 0);
    EXPECT_EQ(IsMetaStockRunning(table), c.metastock);
  }
}

TEST(ProcessList, ForeignPardexCopiesAreKilledOnlyWhenAsked) {
  test::FakeProcesses table = Table();
  table.processes = {{200, "/opt/app/pardex"}, {201, "/elsewhere/PARDEX"}, {202, "/elsewhere/pardex-helper"}};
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

TEST(ProcessList, TheSystemTableListsThisProcessUnderItsOwnId) {
  IProcessTable& table = SystemProcesses();
  bool found = false;
  for (const ProcessEntry& p : table.List())
    if (p.id == table.OwnId()) found = p.path.ends_with("/lumero_logic_tests");
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lumero
