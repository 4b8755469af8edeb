// Under -fsanitize=thread only. The system's gRPC, Abseil and protobuf libraries are not built with
// the sanitizer: it cannot see their locks and atomics, so what they hand from one thread to another
// looks like a race. Three settings keep those out and the races of our own code in:
// - the accesses that those libraries make themselves (the memcpy, memcmp and frees they call) are
//   not checked (ignore_noninstrumented_modules);
// - reports are set aside by the gRPC functions that the library's own threads run from its headers
//   (the callback API's tags and reactors, the generic server's requests, call operations, byte
//   buffers, interceptor batches), and
//   by the fake server's reactors, which run only on those threads;
// - nothing is set aside merely for passing through a gRPC library frame: a synchronous service
//   handler always runs below such frames, and its races with the rest of the program are reported;
// - the library's own threads (its timer thread) are joined by its shutdown, which may still be
//   under way when the process ends: they are not reported as leaked.
// This is the one definition of these hooks in the tree (a second one does not link): add settings
// and suppressions here.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

extern "C" const char* __tsan_default_suppressions() {
  return "race:grpc::internal::Callback\n"
         "race:grpc::internal::ClientCallback\n"
         "race:grpc::internal::ServerCallback\n"
         "race:grpc::Server::CallbackRequest\n"
         "race:grpc::internal::CallOp\n"
         "race:grpc::internal::InterceptorBatchMethodsImpl\n"
         "race:grpc::ByteBuffer\n"
         "race:fakegrpc::internal::CallReactor::On\n"
         "thread:grpc_core::Thread::Thread\n";
}
#endif
