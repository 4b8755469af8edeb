// Under -fsanitize=thread only: the system's gRPC, Abseil and protobuf libraries are not built with
// the sanitizer, so it cannot see their atomics and lock-free hand-offs and reports their internal
// hand-overs as races. Reports that pass through those libraries are set aside; everything else is
// still reported. This is the one definition of the hook in the tree (a second one does not link):
// add suppressions here.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libgrpc.so\n"
         "race:libgrpc++.so\n"
         "race:libgrpc++_reflection.so\n"
         "race:libgpr.so\n"
         "race:libabsl_\n"
         "race:libprotobuf.so\n"
         "race:libupb.so\n"
         "race:libaddress_sorting.so\n"
         // A failed call's status text is copied out of memory the uninstrumented library wrote.
         "race:grpc::internal::CallOpClientRecvStatus::FinishOp\n";
}
#endif
