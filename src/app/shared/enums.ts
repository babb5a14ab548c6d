/** Keys of the local store; each member's value is the key text. */
export enum StorageKey {
  userDetails = 'userDetails',
  theme = 'theme',
  lastAgentUpdateCheckTime = 'lastCheckTime',
  agentLevelInfo = 'agentLevelInfo',
  agentLevel1List = 'agentLevel1List',
  agentLevel2List = 'agentLevel2List',
  agentLevel3List = 'agentLevel3List',
  agentLevel4List = 'agentLevel4List',
  productList = 'productList',
  cartRefreshStatus = 'cartRefreshStatus',
  shoppingCartSnapShot = 'shoppingCartSnapShot',
  shoppingCart = 'shoppingCart',
  chosenAddress = 'chosenAddress',
  deliveryType = 'deliveryType',
  pargoSelectedPoint = 'pargoSelectedPoint',
  orderCreationData = 'orderCreationData',
  pargoPickupAddress = 'pargoPickupAddress',
}

/** The one store key that is not a member of StorageKey: true until the UI has reloaded once. */
export const reloadKey = 'reload';

/** Names of route parameters. */
export enum ParamKey {
  level = 'level',
  refreshList = 'refreshList',
  parentId = 'parentId',
  productId = 'productId',
  year = 'year',
  month = 'month',
}

export enum AlertType {
  ok = 'ok',
  yesNo = 'yesNo',
  backToCart = 'backToCart',
}

export enum ShoppingCartStatus {
  idle = 'idle',
  paymentProcessing = 'paymentProcessing',
}

export enum AgentType {
  agent = 'agent',
  customer = 'customer',
}

export enum CartMode {
  modal = 'modal',
  page = 'page',
}

export enum PargoDeliveryType {
  warehouseToPickUpPoint = 'W2P',
  warehouseToDelivery = 'W2D',
}

export enum ErrorCode {
  paymentFailed = 'paymentFailed',
  orderCreationError = 'orderCreationError',
  pargoAthenticationError = 'pargoAthenticationError',
  pargoOrderCreationError = 'pargoOrderCreationError',
  orderEmailError = 'orderEmailError',
  tryPaymentError = 'tryPaymentError',
}
