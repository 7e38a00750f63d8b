#pragma once
// The error-code window's three reference tables: the step codes ("Major Procedure"), the
// failure classes ("Sub Error") and the codes of the pretest-library calls ("DLL API").
#include <cstdint>

enum class ErrorCodeTable : uint8_t { MajorProcedure, SubError, DllApi };

// "Major Procedure", "Sub Error", "DLL API".
const char* ErrorCodeTableName(ErrorCodeTable table);
// The description of one code; "" for a code the table does not describe.
const char* ErrorCodeDescription(ErrorCodeTable table, uint8_t code);
