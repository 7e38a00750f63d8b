#include <gtest/gtest.h>

#include "worker/ProductionFlow.h"

TEST(FlowUnit, Placeholder) { SUCCEED(); }
