// Throughput of itemstore: SetItem and GetItem from 8 client threads over gRPC against the built
// program, and the same operations from 8 threads on the LMDB store in this process, in one run.
//   bench_itemstore [-seconds 2] [-itemstore <path of the program>]

#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "basekit/options.h"
#include "itemstore.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "src/store.h"

namespace {

constexpr int kThreads = 8;
constexpr int kKeys = 100;  // keys each thread cycles through
const std::string kData(100, 'd');

std::string Key(int thread, long i) {
  return "t" + std::to_string(thread) + "-k" + std::to_string(i % kKeys);
}

// Runs op(thread, i) on kThreads threads for the given time; returns operations per second, or a
// negative number when an operation failed.
double Rate(double seconds, const std::function<bool(int, long)>& op) {
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<long> total{0};
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        long i = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          if (!op(t, i)) {
            failed = true;
            break;
          }
          ++i;
        }
        total += i;
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failed ? -1 : static_cast<double>(total.load()) / elapsed;
}

std::unique_ptr<grpc::ClientContext> Context() {
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  std::string program;
  basekit::OptionSet options(argv[0]);
  options.Float("seconds", &seconds, 2, "seconds each measurement runs");
  options.String("itemstore", &program, ITEMSTORE_BINARY, "the itemstore program to measure");
  options.ParseOrExit(argc, argv);

  char pattern[] = "/tmp/bench_itemstore.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;

  // Both files start with every key that GetItem reads. The program's file is filled here, before
  // the program opens it.
  auto filled = [&](const std::string& name) -> std::unique_ptr<itemstore::Store> {
    auto store = itemstore::Store::Open(folder + "/" + name, std::chrono::seconds(5));
    if (!store || !(*store)->CreateBucket()) return nullptr;
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kKeys; ++i)
        if (!(*store)->Set(Key(t, i), kData)) return nullptr;
    return std::move(*store);
  };
  auto store = filled("direct.db");
  if (!store || !filled("grpc.db")) {
    std::fprintf(stderr, "cannot fill the stores in %s\n", folder.c_str());
    return 1;
  }
  itemstore::Store& direct = *store;

  // Over gRPC: the program, on a file of its own, through one channel shared by the threads as a
  // daemon's client shares its one channel.
  const int port = progtest::FreePort();
  progtest::Program daemon(std::filesystem::absolute(program),
                           {"-http", std::to_string(port), "-db", folder + "/grpc.db"},
                           progtest::OneLog(folder + "/itemstore.log"));
  if (!daemon.Started()) {
    std::fprintf(stderr, "%s\n", daemon.StartError().c_str());
    return 1;
  }
  auto stub = itemstoreproto::ItemstoreService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  {
    itemstoreproto::AllItems reply;
    auto context = Context();
    context->set_wait_for_ready(true);
    if (!stub->GetAll(context.get(), itemstoreproto::EmptyMessage(), &reply).ok()) {
      std::fprintf(stderr, "%s does not answer; see %s/itemstore.log\n", program.c_str(), folder.c_str());
      return 1;
    }
  }

  auto grpc_set = [&](int t, long i) {
    itemstoreproto::KeyItem request;
    request.set_key(Key(t, i));
    request.set_data(kData);
    itemstoreproto::EmptyMessage reply;
    auto context = Context();
    return stub->SetItem(context.get(), request, &reply).ok();
  };
  auto grpc_get = [&](int t, long i) {
    itemstoreproto::String request;
    request.set_value(Key(t, i * 7919));
    itemstoreproto::String reply;
    auto context = Context();
    return stub->GetItem(context.get(), request, &reply).ok() && reply.value() == kData;
  };
  auto direct_set = [&](int t, long i) { return direct.Set(Key(t, i), kData).has_value(); };
  auto direct_get = [&](int t, long i) {
    auto data = direct.Get(Key(t, i * 7919));
    return data && *data == kData;
  };

  std::printf("itemstore: %d threads, %.1f s per measurement, %zu-byte items, %d keys per thread\n", kThreads,
              seconds, kData.size(), kKeys);
  std::printf("%-8s %16s %16s %12s\n", "call", "in-process/s", "gRPC/s", "gRPC/in-proc");
  struct Row {
    const char* name;
    std::function<bool(int, long)> in_process;
    std::function<bool(int, long)> over_grpc;
  };
  int status = 0;
  for (const Row& row : {Row{"SetItem", direct_set, grpc_set}, Row{"GetItem", direct_get, grpc_get}}) {
    const double in_process = Rate(seconds, row.in_process);
    const double over_grpc = Rate(seconds, row.over_grpc);
    if (in_process <= 0 || over_grpc <= 0) {
      std::fprintf(stderr, "%s failed\n", row.name);
      status = 1;
      break;
    }
    std::printf("%-8s %16.0f %16.0f %12.3f\n", row.name, in_process, over_grpc, over_grpc / in_process);
  }

  stub.reset();
  daemon.Stop(SIGTERM);
  store.reset();
  std::filesystem::remove_all(folder);
  return status;
}
