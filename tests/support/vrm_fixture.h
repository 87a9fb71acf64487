// The regulator setting items (group 0x0E) on the simulated SMBus, built with
// the processor's graphics counted present, as the items' constructors see it
// on this board.
#pragma once

#include <cstdint>

#include "items/settings/vrm_items.h"
#include "platform/hw.h"
#include "support/smbus_fixture.h"

// The regulator controller as the SMBus model addresses it.
constexpr uint8_t kVrm = 0x20;

class VrmItemTest : public SmbusItemTest {
protected:
    void SetUp() override {
        SmbusItemTest::SetUp();
        IGD_OR_OGD = 1;
    }
    void TearDown() override {
        IGD_OR_OGD = 0;
        SmbusItemTest::TearDown();
    }
    void Build() { RunChain(kChainVrm); }
};
