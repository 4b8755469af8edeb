# The hardware daemon's DSP and device functions.
vantrel_contract(contract_hal PROTOS service.proto)
