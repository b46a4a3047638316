// The library's worker threads ("exec_1", "resl_1", "pic_1") and the messages they handle. A
// message may be synchronous: the producer waits on its semaphore until the worker is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "sys/interface/qv_alg_def.h"

namespace qvas {

class Frame;
class StreamAlgInterface;
class PictureAlgInterface;
class StreamPrm;

// Longest message list of a worker; pushMsg refuses further messages so that a stalled worker
// cannot make memory grow without end.
constexpr int kMsgListMax = 256;
// Idle pauses of the workers.
constexpr int kExecIdleMs = 2;
constexpr int kPicIdleMs = 50;
// Check period of stop().
constexpr int kStopCheckMs = 1000;

// Binds the calling thread to processor `cpu` (none for cpu >= 1024); 0 or the error number.
int bind_self_thread_cpu(int cpu);

class Semaphore {
 public:
  void Wait();
  // Waits at most `ms`; false on time-out.
  bool WaitFor(int ms);
  void Signal();

 private:
  std::mutex mtx_;
  std::condition_variable cv_;
  int count_ = 0;
};

class MsgDataInterface {
 public:
  typedef boost::shared_ptr<MsgDataInterface> Ptr;
  explicit MsgDataInterface(int chn) : chn(chn) {}
  virtual ~MsgDataInterface() = default;
  int chn;
};

class AlgExecMsgData : public MsgDataInterface, public boost::enable_shared_from_this<AlgExecMsgData> {
 public:
  AlgExecMsgData(int chn, bool sync) : MsgDataInterface(chn), sync(sync) {}
  bool sync;
  Semaphore sem;
  std::shared_ptr<Frame> frame;
  boost::shared_ptr<StreamAlgInterface> alg;
};

class AlgResultMsgData : public MsgDataInterface, public boost::enable_shared_from_this<AlgResultMsgData> {
 public:
  AlgResultMsgData(int chn, bool sync) : MsgDataInterface(chn), sync(sync) {}
  bool sync;
  Semaphore sem;
  std::shared_ptr<Frame> frame;
  boost::shared_ptr<StreamPrm> prm;
  boost::shared_ptr<StreamAlgInterface> alg;
};

class AlgPicMsgData : public MsgDataInterface, public boost::enable_shared_from_this<AlgPicMsgData> {
 public:
  AlgPicMsgData() : MsgDataInterface(-1) {}
  void setAlgFrame(const std::shared_ptr<Frame>& f) { frame = f; }
  void setAlgFrame(const QV_ALG_Frame*) {}
  void setPicAlg(const boost::shared_ptr<PictureAlgInterface>& a) { alg = a; }
  boost::shared_ptr<PictureAlgInterface> picAlg() const { return alg; }

  Json::Value json;  // the answer
  std::shared_ptr<Frame> frame;
  boost::shared_ptr<PictureAlgInterface> alg;
  bool sync = false;
  Semaphore sem;
};

class MsgThrInterface {
 public:
  explicit MsgThrInterface(int cpu) : cpu_(cpu) {}
  virtual ~MsgThrInterface();
  MsgThrInterface(const MsgThrInterface&) = delete;
  MsgThrInterface& operator=(const MsgThrInterface&) = delete;

  void setName(const std::string& name) { name_ = name; }
  const std::string& name() const { return name_; }
  void start();
  int stop();
  // Appends the message; false when the list already holds kMsgListMax messages.
  bool pushMsg(const MsgDataInterface::Ptr& msg);
  int getMsgListSize();
  bool isRunning() const { return running_; }

 protected:
  virtual void exec() {}
  // The head of the list, or empty.
  MsgDataInterface::Ptr popMsg();
  // Clears running_ and waits until the loop has left exec(); subclasses call it from their
  // destructors so the loop never runs on a half-destroyed object.
  void waitExited();

  int cpu_;
  std::string name_;
  std::thread* thread_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> exited_{false};

 private:
  void run();

  std::mutex exit_mtx_;  // with exit_cv_, tells stop() the loop has ended
  std::condition_variable exit_cv_;
  std::mutex mtx_;  // guards list_ and list_len_
  std::list<MsgDataInterface::Ptr> list_;
  int list_len_ = 0;
};

class AlgExecMsgThr : public MsgThrInterface, public boost::enable_shared_from_this<AlgExecMsgThr> {
 public:
  explicit AlgExecMsgThr(int cpu) : MsgThrInterface(cpu) {}
  ~AlgExecMsgThr() override;

 protected:
  void exec() override;
};

class AlgResultMsgThr : public MsgThrInterface, public boost::enable_shared_from_this<AlgResultMsgThr> {
 public:
  explicit AlgResultMsgThr(int cpu) : MsgThrInterface(cpu) {}
  ~AlgResultMsgThr() override;

 protected:
  void exec() override;
};

class AlgPicMsgThr : public MsgThrInterface, public boost::enable_shared_from_this<AlgPicMsgThr> {
 public:
  explicit AlgPicMsgThr(int cpu) : MsgThrInterface(cpu) {}
  ~AlgPicMsgThr() override;

 protected:
  void exec() override;
};

}  // namespace qvas
