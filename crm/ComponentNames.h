#pragma once

namespace vitrano::crm {

// The names in front of the CRM failures' texts ("ZTable1: Field 'cpfcnpj' not found"), as the
// shops' support staff know them.
inline constexpr char kConnectionName[] = "Zeos_FB_CRM";
inline constexpr char kCustomersName[] = "ZTable1";
inline constexpr char kCustomerSettingsName[] = "ZTable2";

} // namespace vitrano::crm
