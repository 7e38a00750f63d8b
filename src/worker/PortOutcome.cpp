#include "worker/PortOutcome.h"

#include <cstring>

#include "worker/FailureCode.h"
#include "worker/PortRecord.h"

namespace {

std::string ResultTextOf(const PortRecord& rec) {
  return std::string(rec.Report.ResultText, ::strnlen(rec.Report.ResultText, sizeof rec.Report.ResultText));
}

}  // namespace

PortOutcome OutcomeOfEndedWorker(uint8_t workerResult, const PortRecord& rec) {
  PortOutcome o;
  o.end = PortOutcome::End::Worker;
  o.passed = workerResult == 1 && rec.FailClass == failclass::kNone;
  o.stepCode = rec.StepCode;
  o.failClass = rec.FailClass;
  o.failDetail = rec.FailDetail;
  o.libStatus = rec.LibStatus[1];
  o.text = ResultTextOf(rec);
  return o;
}

PortOutcome OutcomeOfUnendedWorker(PortOutcome::End end, const PortRecord& rec, const std::string& lastText) {
  PortOutcome o;
  o.end = end;
  o.passed = false;
  o.stepCode = rec.StepCode;
  o.failClass = failclass::kTimerIsUp;
  o.text = lastText + (end == PortOutcome::End::Stopped ? kRunStoppedText : kForceStopText);
  return o;
}

void WriteOutcomeIntoRecord(const PortOutcome& o, PortRecord& rec) {
  rec.Report.FinalResult = o.passed ? kStepPass : kStepFail;
  rec.StepCode = o.stepCode;
  rec.FailClass = o.failClass;
  rec.FailDetail = o.failDetail;
  rec.LibStatus[1] = o.libStatus;
  CopyTextField(rec.Report.ResultText, sizeof rec.Report.ResultText, o.text.c_str());
}
