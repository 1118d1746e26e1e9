// The ordered scheduler of the image threads on arbitrary batches: how many
// threads, the memory budget, and per file its planned peak, the earlier
// file whose output it reads, how long its work takes, and whether its work,
// its naming or its redo alone fails. Whatever the plan and the timing, the
// run must look like the files done one after the other:
//   - the lines reported are those of the sequential run, in list order, up
//     to the first file that fails alone, whose failure ends the run; files
//     are done alone while a file to come is planned above the budget;
//   - no file after that one is ever named;
//   - a file is looked at only once the file it waits for is named;
//   - never more files at work than threads, nor more admitted and not yet
//     reported than twice the threads; the planned peaks of the files at
//     work fit the budget unless one is alone;
//   - a file done again alone runs with nothing else at work and no
//     unnamed output left;
//   - every unnamed output is gone when the run returns.
#include "property_check.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "driver/ordered_run.h"

namespace {

using plorix::FileOutcome;
using plorix::FileReport;
using plorix::FileWorker;
using plorix::OrderedFiles;

struct FilePlan {
  std::size_t peak = 1;
  std::optional<std::size_t> waitsFor;
  int microseconds = 0;  // the work's length
  bool produceFails = false;
  bool commitFails = false;
  bool aloneFails = false;
};

struct Plan {
  int jobs = 2;
  std::size_t budget = 100;
  bool workersFail = false;
  std::vector<FilePlan> files;
};

Plan ReadPlan(FuzzedDataProvider& in) {
  Plan plan;
  plan.jobs = in.ConsumeIntegralInRange(2, 6);
  plan.budget = in.ConsumeIntegralInRange<std::size_t>(1, 120);
  plan.workersFail = in.ConsumeIntegralInRange(0, 31) == 0;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, 24);
  for (std::size_t i = 0; i < count; ++i) {
    FilePlan f;
    const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
    f.peak = in.ConsumeIntegralInRange<std::size_t>(1, 80);
    if (i > 0 && (flags & 1)) f.waitsFor = in.ConsumeIntegralInRange<std::size_t>(0, i - 1);
    f.microseconds = (flags >> 1 & 3) * 150;
    f.produceFails = (flags >> 3 & 7) == 0;
    f.commitFails = (flags >> 6) == 0 && (flags & 2);
    // Matters only for a file that is done alone.
    f.aloneFails = (flags & 4) && in.ConsumeIntegralInRange(0, 3) == 0;
    plan.files.push_back(f);
  }
  return plan;
}

// What the run did, seen from every thread.
struct Record {
  explicit Record(std::size_t n) : named(n) {
    for (auto& c : named) c = false;
  }
  std::vector<std::atomic<bool>> named;
  std::atomic<int> working{0};
  std::atomic<std::size_t> peaksAtWork{0};
  std::atomic<int> outcomesAlive{0};
  std::atomic<std::size_t> reported{0};

  std::mutex mutex;  // guards `lines`
  std::vector<std::string> lines;
};

struct Outcome : FileOutcome {
  explicit Outcome(Record& r) : record(r) { ++record.outcomesAlive; }
  ~Outcome() override { --record.outcomesAlive; }
  Record& record;
};

class FuzzedFiles : public OrderedFiles {
 public:
  FuzzedFiles(const Plan& plan, Record& record) : plan_(plan), record_(record) {}

  std::size_t Count() const override { return plan_.files.size(); }
  std::optional<std::size_t> WaitsFor(std::size_t i) const override { return plan_.files[i].waitsFor; }
  std::size_t PeakBytes(std::size_t i) override {
    CheckMayLookAt(i);
    return plan_.files[i].peak;
  }
  std::unique_ptr<FileWorker> NewWorker() override {
    if (plan_.workersFail) throw std::runtime_error("no thread");
    return std::make_unique<Worker>(*this);
  }
  FileReport Commit(std::size_t i, std::unique_ptr<FileOutcome>) override {
    CHECK(i == record_.reported.load());
    if (plan_.files[i].commitFails) throw std::runtime_error("name taken");
    record_.named[i] = true;
    return {"ok " + std::to_string(i), {}, true};
  }
  FileReport RunAlone(std::size_t i) override {
    CHECK(i == record_.reported.load());
    CHECK(record_.working.load() == 0);
    CHECK(record_.outcomesAlive.load() == 0);
    if (plan_.files[i].aloneFails) throw std::runtime_error("alone " + std::to_string(i));
    record_.named[i] = true;
    return {"alone " + std::to_string(i), {}, true};
  }
  void Report(const FileReport& report) override {
    std::lock_guard lock(record_.mutex);
    record_.lines.push_back(report.line);
    ++record_.reported;
  }

 private:
  void CheckMayLookAt(std::size_t i) const {
    if (const auto w = plan_.files[i].waitsFor) CHECK(record_.named[*w].load());
  }

  struct Worker : FileWorker {
    explicit Worker(FuzzedFiles& f) : files(f) {}
    std::unique_ptr<FileOutcome> Produce(std::size_t i) override {
      Record& r = files.record_;
      const FilePlan& f = files.plan_.files[i];
      files.CheckMayLookAt(i);
      CHECK(++r.working <= files.plan_.jobs);
      CHECK(i < r.reported.load() + 2 * static_cast<std::size_t>(files.plan_.jobs));
      const std::size_t atWork = r.peaksAtWork += f.peak;
      // Over the budget only when this file was let through alone.
      CHECK(atWork <= files.plan_.budget || atWork == f.peak);
      if (f.microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(f.microseconds));
      r.peaksAtWork -= f.peak;
      --r.working;
      if (f.produceFails) throw std::runtime_error("out of memory");
      return std::make_unique<Outcome>(r);
    }
    FuzzedFiles& files;
  };

  const Plan& plan_;
  Record& record_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Plan plan = ReadPlan(in);
  Record record(plan.files.size());
  FuzzedFiles files(plan, record);

  // The run one after the other: lines up to the first file that fails alone.
  // Threads (free of cost here) run only while the largest planned peak still
  // to come fits the budget (a file that waits for an earlier output is not
  // counted); that is decided at the start and after every file done alone.
  const auto threadsFrom = [&](std::size_t from) {
    for (std::size_t i = from; i < plan.files.size(); ++i)
      if (!plan.files[i].waitsFor && plan.files[i].peak > plan.budget) return false;
    return !plan.workersFail;
  };
  std::vector<std::string> expected;
  std::optional<std::size_t> failsAt;
  bool threads = threadsFrom(0);
  for (std::size_t i = 0; i < plan.files.size() && !failsAt; ++i) {
    const FilePlan& f = plan.files[i];
    const bool alone = !threads || f.produceFails || f.commitFails;
    if (alone && f.aloneFails)
      failsAt = i;
    else
      expected.push_back((alone ? "alone " : "ok ") + std::to_string(i));
    if (alone) threads = threadsFrom(i + 1);
  }

  std::string failure;
  try {
    plorix::RunOrdered(files, {plan.jobs, plan.budget});
  } catch (const std::runtime_error& e) {
    failure = e.what();
  }
  CHECK(record.lines == expected);
  CHECK(failure == (failsAt ? "alone " + std::to_string(*failsAt) : std::string()));
  if (failsAt) {
    for (std::size_t i = *failsAt; i < plan.files.size(); ++i) CHECK(!record.named[i].load());
  }
  CHECK(record.outcomesAlive.load() == 0);
  CHECK(record.working.load() == 0);
  return 0;
}
