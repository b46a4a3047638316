/* Pan-tilt head on the simulated pan-tilt driver. */
#include "QvDeviceSDK_PanTilt.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <cstring>
#include <gtest/gtest.h>

namespace {

const std::set<uint32_t> kPanTiltBoards = {0x3012, 0x301F, 0x3052, 0x305A, 0x305F, 0x309A,
                                           0x31DA, 0x4103, 0x4143, 0x41C3, 0x4383, 0x43C3};

class PanTiltTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board sandbox (run through ctest / qvboard-sandbox)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        qvboard_write_text("pantilt/log", "");
    }
    void TearDown() override { QV_DeviceSDK_PanTilt_DeInit(); }

    static std::string Log()
    {
        return famtest::Slurp(famtest::SimDir() + "/pantilt/log");
    }
    /* The last driver log line without its time stamp. */
    static std::string LastRequest()
    {
        std::istringstream in(Log());
        std::string line, last;
        while (std::getline(in, line)) {
            last = line;
        }
        size_t sp = last.find(' ');
        return sp == std::string::npos ? last : last.substr(sp + 1);
    }
    static qvboard_pantilt_head Head(int id)
    {
        qvboard_pantilt_head h;
        memset(&h, 0, sizeof h);
        EXPECT_EQ(qvboard_pantilt_get(id, &h), 0);
        return h;
    }
};

TEST_F(PanTiltTest, BoardTable)
{
    for (uint32_t code : famtest::AllBoards()) {
        QvPanTiltInfo *info = QV_DeviceSDK_PanTilt_Init(code);
        ASSERT_NE(info, nullptr) << famtest::Hex(code);
        const bool has = kPanTiltBoards.count(code) == 1;
        EXPECT_EQ(info->num, has ? 1u : 0u) << famtest::Hex(code);
        if (has) {
            EXPECT_EQ(info->support_dir, 126u);
            EXPECT_EQ(info->up_degree, 15u);
            EXPECT_EQ(info->down_degree, 15u);
            EXPECT_EQ(info->left_degree, 15u);
            EXPECT_EQ(info->right_degree, 15u);
        }
        QV_DeviceSDK_PanTilt_DeInit();
    }
    // One configuration per pan-tilt board; the others never reached the driver.
    EXPECT_EQ(famtest::CountOf(Log(), " init 1"), static_cast<int>(kPanTiltBoards.size())) << Log();
}

TEST_F(PanTiltTest, OtherBoardsOpenNothing)
{
    QvPanTiltInfo *info = QV_DeviceSDK_PanTilt_Init(0x4004);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->num, 0u);
    EXPECT_EQ(Log(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_UP, 10), -1);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Reset(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(famtest::CountOf(out, "not init"), 2) << out;
    EXPECT_NE(out.find("QvDeviceSDK_PanTilt.cpp"), std::string::npos) << out;
}

TEST_F(PanTiltTest, ConfigurationRecordAsTheDriverReadsIt)
{
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x309A), nullptr);
    const std::string cfg = famtest::Slurp(famtest::SimDir() + "/pantilt/config.bin");
    ASSERT_EQ(cfg.size(), 364u);
    auto u32 = [&](size_t off) {
        uint32_t v;
        memcpy(&v, cfg.data() + off, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_STREQ(cfg.c_str() + 4, "PANTILT0");
    EXPECT_EQ(u32(28), 530u);
    EXPECT_EQ(u32(32), 180u);
    const size_t io = 68;
    EXPECT_EQ(u32(io + 0), 126u);
    const struct {
        size_t off;
        uint32_t group, bit;
    } pins[] = {{4, 0, 19}, {32, 0, 18}, {60, 0, 22}, {88, 0, 21}, {120, 0, 17}};
    for (const auto &p : pins) {
        EXPECT_EQ(u32(io + p.off), p.group) << p.off;
        EXPECT_EQ(u32(io + p.off + 4), p.bit) << p.off;
    }
    EXPECT_EQ(u32(io + 116), 1u) << "power pin of its own";
    // Everything else (second head, multiplexer counts and pairs) is zero.
    std::string rest = cfg;
    for (size_t off : {size_t(0), size_t(28), size_t(32), io, io + 116}) {
        memset(&rest[off], 0, 4);
    }
    memset(&rest[4], 0, 24);
    for (const auto &p : pins) {
        memset(&rest[io + p.off], 0, 8);
    }
    EXPECT_EQ(rest, std::string(364, '\0'));

    auto h = Head(0);
    EXPECT_EQ(h.configured, 1);
    EXPECT_EQ(h.ud_total, 530);
    EXPECT_EQ(h.lr_total, 180);
}

TEST_F(PanTiltTest, MoveKeepTimeAndResetDriveTheHead)
{
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x4143), nullptr);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_UP, 100), 0);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_RIGHT, 40), 0);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_LEFT, 10), 0);
    auto h = Head(0);
    EXPECT_EQ(h.ud_pos, 100);
    EXPECT_EQ(h.lr_pos, 30);
    EXPECT_EQ(h.moves, 3);

    EXPECT_EQ(QV_DeviceSDK_PanTilt_SetKeepTimeout(0, 1200), 0);
    EXPECT_EQ(Head(0).keep_ms_ud, 1200);
    EXPECT_EQ(LastRequest(), "keeptime 0 1200");

    EXPECT_EQ(QV_DeviceSDK_PanTilt_Keep(0, PANTILT_DIR_DOWN, 15), 0);
    EXPECT_EQ(Head(0).keep_ud, PANTILT_DIR_DOWN);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_UPDOWN_STOP, 0), 0);
    EXPECT_EQ(Head(0).keep_ud, 0);

    EXPECT_EQ(QV_DeviceSDK_PanTilt_Reset(0), 0);
    h = Head(0);
    EXPECT_EQ(h.ud_pos, 265);
    EXPECT_EQ(h.lr_pos, 90);
    EXPECT_EQ(h.resets, 1);
    EXPECT_EQ(LastRequest(), "reset 0");
}

TEST_F(PanTiltTest, KeepStepsFollowTheBoardInUse)
{
    struct Case {
        int32_t board;
        int dir, degrees;
        const char *request;
    } cases[] = {
        {0x3012, PANTILT_DIR_UP, 15, "keep 0 2 391"},
        {0x3012, PANTILT_DIR_DOWN, 30, "keep 0 4 782"},
        {0x305F, PANTILT_DIR_LEFT, 15, "keep 0 16 3"},
        {0x3052, PANTILT_DIR_RIGHT, 100, "keep 0 32 24"},
        {0x301F, PANTILT_UPDOWN_STOP, 15, "keep 0 8 0"},
        {0x309A, PANTILT_DIR_UP, 15, "keep 0 2 0"},
        {0x309A, PANTILT_DIR_LEFT, 15, "keep 0 16 0"},
    };
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x3012), nullptr);
    for (const Case &c : cases) {
        QvDeviceSDK_VerUsed = c.board;
        EXPECT_EQ(QV_DeviceSDK_PanTilt_Keep(0, c.dir, c.degrees), 0);
        EXPECT_EQ(LastRequest(), c.request) << famtest::Hex(static_cast<uint32_t>(c.board));
    }
}

TEST_F(PanTiltTest, RefusalsAndTheDriversCodes)
{
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x305A), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(1, PANTILT_DIR_UP, 10), -1);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Keep(-1, PANTILT_DIR_UP, 10), -1);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_SetKeepTimeout(1, 100), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("pantilt_id err:1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pantilt_id err:-1\n"), std::string::npos) << out;

    // A direction the driver does not know comes back as its own code.
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, 3, 10), -5);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Keep(0, 128, 10), -5);

    ASSERT_EQ(qvboard_fault_set("ioctl:panTilt:4400", EBUSY, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_UP, 10), -16);
    ASSERT_EQ(qvboard_fault_set("ioctl:panTilt:4401", EIO, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_PanTilt_SetKeepTimeout(0, 100), -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("QV_PANTILT_SETKEEPTIMEOUT err"), std::string::npos) << out;
}

TEST_F(PanTiltTest, InitOnceAndItsFailures)
{
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x31DA), nullptr);
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x31DA), nullptr);
    EXPECT_EQ(famtest::CountOf(Log(), " init "), 1) << "an open device is not configured again";
    QV_DeviceSDK_PanTilt_DeInit();
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_UP, 1), -1);

    ASSERT_EQ(qvboard_fault_set("open:panTilt", ENOENT, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Init(0x31DA), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("/dev/panTilt open err"), std::string::npos) << out;

    ASSERT_EQ(qvboard_fault_set("ioctl:panTilt:4404", EINVAL, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Init(0x31DA), nullptr);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("/dev/panTilt QV_PANTILT_INITIO err"), std::string::npos) << out;
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_UP, 1), -1) << "closed after a refused configuration";

    // And the next attempt configures again.
    ASSERT_NE(QV_DeviceSDK_PanTilt_Init(0x31DA), nullptr);
    EXPECT_EQ(famtest::CountOf(Log(), " init "), 2);
    EXPECT_EQ(QV_DeviceSDK_PanTilt_Set(0, PANTILT_DIR_UP, 1), 0);
}

} // namespace
