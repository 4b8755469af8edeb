# The contracts of the services that run beside the system, one library per schema (netkeeper's
# three schemas share one package and one library). Schemas that use google.protobuf.Empty take it
# from protoc's own include folder and its code from libprotobuf.
vantrel_contract(contract_btwarden PROTOS internal_proto_btwarden.proto)
vantrel_contract(contract_button PROTOS button.proto)
vantrel_contract(contract_healthdoc PROTOS healthdoc.proto)
vantrel_contract(contract_ndi PROTOS ndi-proto.proto)
vantrel_contract(contract_netkeeper PROTOS manager.proto technology.proto netservices.proto)
vantrel_contract(contract_tuneplay PROTOS tuneplay.proto)
vantrel_contract(contract_netwarden PROTOS netwarden.proto)
vantrel_contract(contract_peerscout PROTOS peerscout.proto)
