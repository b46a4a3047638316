/* Lens motors on the simulated motor driver. */
#include "QvDeviceSDK_Motor.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/sem.h>
#include <thread>
#include <unistd.h>

namespace {

const std::set<uint32_t> kMotorBoards = {0x309A, 0x321A, 0x4002, 0x4006, 0x4042, 0x4043,
                                         0x40C3, 0x4143, 0x42C3, 0x4343, 0x43C3, 0x4403};

class MotorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board sandbox (run through ctest / qvboard-sandbox)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        qvboard_write_text("motor/log", "");
        qvboard_write_text("motor/info", "2 1 1\n");
    }
    void TearDown() override { QV_DeviceSDK_Motor_Release(); }

    static std::string Log()
    {
        std::string s;
        char buf[8192];
        if (qvboard_read_text("motor/log", buf, sizeof buf) >= 0) {
            s = buf;
        }
        return s;
    }
    /* The driver's log lines without their time stamps: "req motor dir steps". */
    static std::vector<std::string> Requests()
    {
        std::vector<std::string> out;
        std::istringstream in(Log());
        std::string line;
        while (std::getline(in, line)) {
            size_t sp = line.find(' ');
            out.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
        }
        return out;
    }
};

TEST_F(MotorTest, BoardTable)
{
    for (uint32_t code : famtest::AllBoards()) {
        QvMotorInfo *info = QV_DeviceSDK_Motor_init(code);
        EXPECT_EQ(info != nullptr, kMotorBoards.count(code) == 1) << famtest::Hex(code);
        QV_DeviceSDK_Motor_Release();
    }
    for (uint32_t code : {0u, 0x1234u, 0xFFFFFFFFu}) {
        EXPECT_EQ(QV_DeviceSDK_Motor_init(code), nullptr) << famtest::Hex(code);
    }
}

TEST_F(MotorTest, InitRecordsWhatTheDriverReports)
{
    struct Case {
        const char *info;
        uint32_t count;
        int32_t s0, s1;
    } cases[] = {
        {"2 1 1\n", 2, 1, 1},
        {"2 2 0\n", 2, 1, 0},
        {"1 3 2\n", 1, 0, 1},
        {"3 1 2\n", 2, 1, 1}, /* no more than two are recorded */
    };
    for (const Case &c : cases) {
        ASSERT_EQ(qvboard_write_text("motor/info", c.info), 0);
        testing::internal::CaptureStdout();
        QvMotorInfo *info = QV_DeviceSDK_Motor_init(0x4002);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(info, nullptr) << c.info;
        EXPECT_EQ(info->_motor_support_num, c.count) << c.info;
        EXPECT_EQ(info->_motor_support[0], c.s0) << c.info;
        EXPECT_EQ(info->_motor_support[1], c.s1) << c.info;
        EXPECT_NE(out.find("BoardVersion = 4002\n"), std::string::npos) << out;
        QV_DeviceSDK_Motor_Release();
    }
}

TEST_F(MotorTest, SecondInitKeepsTheOpenDevice)
{
    QvMotorInfo *a = QV_DeviceSDK_Motor_init(0x309A);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(qvboard_write_text("motor/info", "1 1 0\n"), 0);
    QvMotorInfo *b = QV_DeviceSDK_Motor_init(0x309A);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->_motor_support_num, 2u) << "the driver is not asked again while open";
}

TEST_F(MotorTest, RequestsSentForEachCommand)
{
    ASSERT_EQ(QvDeviceSDK_Init(0), 0);
    ASSERT_NE(QV_DeviceSDK_Motor_init(0x4002), nullptr);
    struct Case {
        int motor, command, steps, dir;
        int result;
        const char *request; /* "" = nothing sent */
    } cases[] = {
        {0, 1, -1, 2, 2342, "3 0 2 2342"},
        {0, 1, 100, 1, 100, "3 0 1 100"},
        {1, 2, -5, 4, 2342, "3 1 4 -2342"},
        {1, 2, 40, 8, 40, "3 1 8 -40"},
        {0, 3, -1, 16, 2200, "9 0 16 2200"},
        {0, 3, 7, 32, 7, "9 0 32 7"},
        {1, 4, -1, 1, 2200, "9 1 1 -2200"},
        {1, 4, 9, 2, 9, "9 1 2 -9"},
        {0, 1, 100, 3, -1, ""},  /* direction 3 is not a single direction */
        {0, 1, 100, 0, -1, ""},
        {0, 1, 100, 64, -1, ""},
        {2, 1, 100, 2, -1, ""},  /* only two motors */
        {-1, 1, 100, 2, -1, ""},
        {0, 9, 100, 2, 0, ""},   /* unknown command: nothing sent */
    };
    for (const Case &c : cases) {
        qvboard_write_text("motor/log", "");
        EXPECT_EQ(QV_DeviceSDK_Motor_Set(c.motor, c.command, c.steps, c.dir), c.result)
            << c.motor << " " << c.command << " " << c.steps << " " << c.dir;
        std::vector<std::string> req = Requests();
        if (c.request[0] == '\0') {
            EXPECT_TRUE(req.empty()) << Log();
        } else {
            ASSERT_EQ(req.size(), 1u) << Log();
            EXPECT_EQ(req[0], c.request);
        }
    }
}

TEST_F(MotorTest, QueryPrefersTheFirstAnswer)
{
    ASSERT_NE(QV_DeviceSDK_Motor_init(0x4002), nullptr);
    // No direction check for the query.
    qvboard_write_int("motor/0.q1", 120);
    qvboard_write_int("motor/0.q7", 33);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 0, 0, 0), 120);
    qvboard_write_int("motor/0.q1", 0);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 0, 0, 0), 33);
    qvboard_write_int("motor/0.q1", -250);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 0, 0, 0), 250) << "the magnitude is returned";
    std::vector<std::string> req = Requests();
    ASSERT_EQ(req.size(), 6u);
    EXPECT_EQ(req[0].substr(0, 2), "1 ");
    EXPECT_EQ(req[1].substr(0, 2), "7 ");
}

TEST_F(MotorTest, MovesReachTheMotor)
{
    ASSERT_NE(QV_DeviceSDK_Motor_init(0x43C3), nullptr);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(1, 1, 300, 2), 300);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(1, 2, 100, 2), 100);
    int64_t pos = 0;
    ASSERT_EQ(qvboard_read_int("motor/1.pos", &pos), 0);
    EXPECT_EQ(pos, 200);
}

TEST_F(MotorTest, UnusableWithoutInitOrAfterFailure)
{
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 1, 10, 2), -1);

    ASSERT_EQ(qvboard_fault_set("open:motor", ENOENT, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_Motor_init(0x4002), nullptr);

    ASSERT_EQ(qvboard_fault_set("ioctl:motor:13", EIO, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Motor_init(0x4002), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ioctl MOTOR_GET_MOTOR_INFO err"), std::string::npos) << out;
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 1, 10, 2), -1);

    // Recovers on the next try, and release makes it unusable again.
    ASSERT_NE(QV_DeviceSDK_Motor_init(0x4002), nullptr);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 1, 10, 2), 10);
    EXPECT_EQ(QV_DeviceSDK_Motor_Release(), 0);
    EXPECT_EQ(QV_DeviceSDK_Motor_Set(0, 1, 10, 2), -1);
    EXPECT_EQ(QV_DeviceSDK_Motor_Release(), 0);
}

TEST_F(MotorTest, MovesAreSerialisedAcrossProcesses)
{
    ASSERT_EQ(QvDeviceSDK_Init(0), 0);
    ASSERT_NE(QV_DeviceSDK_Motor_init(0x4002), nullptr);
    const int semid = QvSem[QV_SEM_IDX_MOTOR];
    // Another process holds the motor semaphore: our move must wait on it.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        if (QvDevSem_Lock(semid) != 0) _exit(1);
        if (write(ready[1], "r", 1) != 1) _exit(1);
        if (read(go[0], &c, 1) != 1) _exit(1);
        QvDevSem_UnLock(semid);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    std::atomic<bool> done{false};
    int result = -100;
    std::thread mover([&] {
        result = QV_DeviceSDK_Motor_Set(0, 1, 5, 2);
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && semctl(semid, 0, GETNCNT) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(done) << "the move did not wait for the holder";
    EXPECT_EQ(semctl(semid, 0, GETNCNT), 1);
    EXPECT_TRUE(Requests().empty());
    ASSERT_EQ(write(go[1], "g", 1), 1);
    mover.join();
    EXPECT_EQ(result, 5);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
