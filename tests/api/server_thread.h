// A conversation server on a thread of its own, so that the library under
// test can block in its transactions on the test's thread. Work for the
// server's thread (changing values, setting busy flags) goes through Run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dde/dde.h"

namespace ddebench {

class ServerThread {
 public:
  // `start` runs first on the thread and answers the instance to serve;
  // `stop` runs last.
  ServerThread(std::function<platform::dde::Instance*()> start, std::function<void()> stop)
      : stop_(std::move(stop)) {
    std::promise<platform::dde::Instance*> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, start, &ready] {
      platform::dde::Instance* instance = start();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        instance_ = instance;
      }
      ready.set_value(instance);
      Loop();
      stop_();
    });
    started.wait();
  }
  ~ServerThread() { Stop(); }

  bool Serving() {
    std::lock_guard<std::mutex> lock(mutex_);
    return instance_ != nullptr;
  }

  // Runs the work on the server's thread and waits for it.
  void Run(std::function<void()> work) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back([&] {
        work();
        done.set_value();
      });
      if (instance_) instance_->Wake();
    }
    changed_.notify_all();
    finished.wait();
  }

  // Changes the instance served (null: none); call on the server's thread
  // before the old one is destroyed.
  void SetInstance(platform::dde::Instance* instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    instance_ = instance;
  }

  // The same without waiting.
  void Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(work));
    if (instance_) instance_->Wake();
    changed_.notify_all();
  }

  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      if (instance_) instance_->Wake();
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> task;
      platform::dde::Instance* instance;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (quit_) break;
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        instance = instance_;
        if (!task && !instance) changed_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      }
      if (task) {
        task();
        continue;
      }
      if (instance) instance->WaitAndProcess(100);
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  platform::dde::Instance* instance_ = nullptr;
  bool quit_ = false;
  std::function<void()> stop_;
};

}  // namespace ddebench
