/*
 * Defines the program's zero-initialised configuration record and blanks records bytewise.
 */
#include "config/TestProcedure.h"

TestProcedureStruct TestProcedure{};

void ClearTestProcedure(TestProcedureStruct& rec) { std::memset(&rec, 0, sizeof rec); }
