// The serial number a port's device label shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "results/PortLabelSerial.h"

namespace {

TEST(RdtSerialFromLabel, AfterSnOrFromTheThirdCharacter) {
  // The text after SN: has 23 characters and is cut to 20.
  EXPECT_EQ(SerialFromLabelCaption("[Port1]FW Rev:SIM10000\rMN:QN\rSN:SIM0123456789ABCDEFGHIJ"),
            "SIM0123456789ABCDEFG");
  EXPECT_EQ(SerialFromLabelCaption("P1ABC"), "ABC");
  EXPECT_EQ(SerialFromLabelCaption(""), "");
  // Twenty characters and the terminator; the z fill shows that the terminator is written, for an
  // empty label too.
  char sn[21];
  std::memset(sn, 'z', sizeof sn);
  GetPortSNFromLabel("x\rSN:S4", sn);
  EXPECT_STREQ(sn, "S4");
  GetPortSNFromLabel("", sn);
  EXPECT_STREQ(sn, "");
}

}  // namespace
