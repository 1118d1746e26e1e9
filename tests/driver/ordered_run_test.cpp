// The ordered scheduler with files that only record what happens to them:
// order of commits and reports, admission rules, failures done again alone.
#include "driver/ordered_run.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace plorix {
namespace {

// Shared by the test's fake files and their image threads.
struct Record {
  explicit Record(std::size_t n) : committed(n) {
    for (auto& c : committed) c = false;
  }
  std::vector<std::atomic<bool>> committed;
  std::atomic<int> producing{0};      // Produce calls running now
  std::atomic<int> mostProducing{0};  // the most ever running at once
  std::atomic<int> outcomesAlive{0};
  std::atomic<std::size_t> reportedCount{0};
  std::atomic<int> violations{0};  // rule breaks seen from an image thread

  std::mutex mutex;  // guards the vectors below
  std::vector<std::string> reports;
  std::vector<std::size_t> alone;  // files done again alone, in order
};

struct FakeOutcome : FileOutcome {
  explicit FakeOutcome(Record& r) : record(r) { ++record.outcomesAlive; }
  ~FakeOutcome() override { --record.outcomesAlive; }
  Record& record;
};

struct FakePlan {
  std::size_t count = 12;
  std::vector<std::optional<std::size_t>> waitsFor;  // empty: none
  std::vector<std::size_t> peaks;                    // empty: 1 each
  std::set<std::size_t> produceFails;
  std::set<std::size_t> commitFails;
  std::set<std::size_t> aloneFails;
  bool workersFail = false;
  int jobs = 4;
  std::size_t budget = 1000;
  std::size_t threadBytes = 0;
  std::size_t helperBytes = 0;
  // Done on the calling thread because no image thread fits beside them.
  std::set<std::size_t> withoutThreads;
};

class FakeFiles : public OrderedFiles {
 public:
  FakeFiles(const FakePlan& plan, Record& record) : plan_(plan), record_(record) {}

  std::size_t Count() const override { return plan_.count; }
  std::optional<std::size_t> WaitsFor(std::size_t i) const override {
    return plan_.waitsFor.empty() ? std::nullopt : plan_.waitsFor[i];
  }
  std::size_t PeakBytes(std::size_t i) override {
    if (auto w = WaitsFor(i); w && !record_.committed[*w]) ++record_.violations;
    return plan_.peaks.empty() ? 1 : plan_.peaks[i];
  }
  std::unique_ptr<FileWorker> NewWorker() override {
    if (plan_.workersFail) throw std::runtime_error("no thread");
    return std::make_unique<Worker>(*this);
  }
  // Each report carries a note naming its own line: a note printed with
  // another file's line is a violation.
  static FileReport Made(const std::string& line) { return {line, {"note for " + line}, true}; }
  FileReport Commit(std::size_t i, std::unique_ptr<FileOutcome>) override {
    if (plan_.commitFails.count(i)) throw std::runtime_error("commit");
    record_.committed[i] = true;
    return Made("ok " + std::to_string(i));
  }
  FileReport RunAlone(std::size_t i) override {
    if (record_.producing != 0 || record_.outcomesAlive != 0) ++record_.violations;
    {
      std::lock_guard<std::mutex> lock(record_.mutex);
      record_.alone.push_back(i);
    }
    if (plan_.aloneFails.count(i)) throw std::runtime_error("alone " + std::to_string(i));
    record_.committed[i] = true;
    return Made("alone " + std::to_string(i));
  }
  void Report(const FileReport& report) override {
    std::lock_guard<std::mutex> lock(record_.mutex);
    if (report.notes != std::vector<std::string>{"note for " + report.line}) ++record_.violations;
    record_.reports.push_back(report.line);
    ++record_.reportedCount;
  }

 private:
  struct Worker : FileWorker {
    explicit Worker(FakeFiles& f) : files(f) {}
    std::unique_ptr<FileOutcome> Produce(std::size_t i) override {
      Record& r = files.record_;
      const int now = ++r.producing;
      for (int most = r.mostProducing; now > most && !r.mostProducing.compare_exchange_weak(most, now);) {
      }
      if (auto w = files.WaitsFor(i); w && !r.committed[*w]) ++r.violations;
      if (i >= r.reportedCount + 2 * static_cast<std::size_t>(files.plan_.jobs)) ++r.violations;
      // Later files often finish first.
      std::this_thread::sleep_for(std::chrono::microseconds(((i * 7919) % 5) * 300));
      --r.producing;
      if (files.plan_.produceFails.count(i)) throw std::runtime_error("produce");
      return std::make_unique<FakeOutcome>(r);
    }
    FakeFiles& files;
  };

  const FakePlan& plan_;
  Record& record_;
};

std::vector<std::string> Expected(const FakePlan& plan, std::size_t upTo) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < upTo; ++i) {
    const bool alone =
        plan.produceFails.count(i) || plan.commitFails.count(i) || plan.workersFail || plan.withoutThreads.count(i);
    lines.push_back((alone ? "alone " : "ok ") + std::to_string(i));
  }
  return lines;
}

TEST(OrderedRun, ReportsInListOrderAndKeepsEveryAdmissionRule) {
  struct Case {
    const char* name;
    FakePlan plan;
    int mostAtOnce;  // the most files producing at once that the rules allow
  };
  FakePlan chained;
  chained.waitsFor.assign(chained.count, std::nullopt);
  chained.waitsFor[3] = 1;
  chained.waitsFor[4] = 3;
  chained.waitsFor[9] = 0;
  FakePlan tight;
  tight.peaks = {600, 600, 100, 100, 600, 100, 100, 100, 100, 100, 100, 600};
  FakePlan oneAtATime;
  oneAtATime.peaks.assign(oneAtATime.count, 700);
  FakePlan retried;
  retried.produceFails = {2, 7};
  retried.commitFails = {5};
  FakePlan noThreads;
  noThreads.workersFail = true;
  // What a thread costs is held beside the first file's peak: three threads
  // fit, and beside a large first file only one.
  FakePlan threadCosts;
  threadCosts.threadBytes = 300;
  FakePlan largeFirst = threadCosts;
  largeFirst.peaks.assign(largeFirst.count, 1);
  largeFirst.peaks[0] = 500;
  // A thread's stack outlives it: threads start only where they fit beside
  // the largest file still to come, wherever it stands in the list, and
  // beside the helpers the files may start.
  FakePlan largeLater = threadCosts;
  largeLater.peaks.assign(largeLater.count, 1);
  largeLater.peaks[5] = 800;
  largeLater.withoutThreads = {0, 1, 2, 3, 4, 5};
  FakePlan helpers = threadCosts;
  helpers.threadBytes = 100;
  helpers.helperBytes = 200;
  helpers.peaks.assign(helpers.count, 1);
  helpers.peaks[3] = 500;
  helpers.withoutThreads = {0, 1, 2, 3};
  const Case cases[] = {{"plain", FakePlan{}, 4},
                        {"thread costs beside a large later file", largeLater, 3},
                        {"helper costs", helpers, 3},
                        {"waits for outputs", chained, 4},
                        {"budget", tight, 4},
                        {"budget one at a time", oneAtATime, 1},
                        {"failures retried alone", retried, 4},
                        {"no image thread", noThreads, 0},
                        {"thread costs", threadCosts, 3},
                        {"thread costs beside a large first file", largeFirst, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 20; ++round) {
      Record record(c.plan.count);
      FakeFiles files(c.plan, record);
      RunOrdered(files, {c.plan.jobs, c.plan.budget, c.plan.threadBytes, c.plan.helperBytes});
      EXPECT_EQ(record.reports, Expected(c.plan, c.plan.count));
      EXPECT_EQ(record.violations, 0);
      EXPECT_LE(record.mostProducing, c.mostAtOnce);
      EXPECT_EQ(record.outcomesAlive, 0);
    }
  }
}

TEST(OrderedRun, FailureDoneAloneEndsTheRunAndLaterOutputsAreDiscarded) {
  FakePlan plan;
  plan.count = 30;
  plan.produceFails = {4, 6};
  plan.aloneFails = {6};
  for (int round = 0; round < 20; ++round) {
    Record record(plan.count);
    FakeFiles files(plan, record);
    EXPECT_THROW(RunOrdered(files, {plan.jobs, plan.budget}), std::runtime_error);
    EXPECT_EQ(record.reports, Expected(plan, 6));
    EXPECT_EQ(record.alone, (std::vector<std::size_t>{4, 6}));
    for (std::size_t i = 6; i < plan.count; ++i) EXPECT_FALSE(record.committed[i]) << i;
    EXPECT_EQ(record.outcomesAlive, 0);
    EXPECT_EQ(record.violations, 0);
  }
}

}  // namespace
}  // namespace plorix
