#pragma once
// The eight-port RDT page's wording of a report: the result with its reasons and the counts
// (ShowRdtSummary), and the settings the test ran with (ShowRdtSettings), one memo line
// each. The degree sign is the Big5 pair A1h 43h before "C", as the page has always written.
#include <string>
#include <vector>

// Lines of the summary; failed is set when the error bits are not zero (the memo is red).
std::vector<std::string> RdtSummaryLines(const void* report, bool* failed);
std::vector<std::string> RdtSettingsLines(const void* report);
