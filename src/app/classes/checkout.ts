import { AllAgent } from './all-agent';
import { ShoppingCart } from './shopping-cart';

/** A delivery address. */
export class Address {
  streetAddress = '';
  city = '';
  postalCode = '';
  suburb = '';
  province = '';
}

/** A courier pickup point, as the map page reports it. */
export class PargoPickupAddress {
  streetAddress = '';
  businessHours = '';
  city = '';
  postalCode = '';
  storeName = '';
  suburb = '';
  pargoPointCode = '';
}

/** What the payment completion needs to create the order, kept before the payment starts. */
export class OrderCreationData {
  shoppingCartProducts: ShoppingCart[] = [];
  agent: AllAgent = new AllAgent();
  checkOutID = '';
  deliveryType = '';
  pargoSelectedPoint: PargoPickupAddress | null = null;
  address: Address | null = null;
  mode: 'test' | 'prod' = 'prod';
}

/** The charge request. */
export class PeachPaymentData {
  amount = 0;
  currency = '';
  paymentType = '';
  mode: 'test' | 'prod' = 'prod';
}

/** A point from the map page's message; only `postalcode` (lower-case c) gives the postal code. */
export function pickupPointFromMessage(detail: Record<string, unknown>): PargoPickupAddress {
  const text = (key: string) => (typeof detail[key] === 'string' ? (detail[key] as string) : '');
  const point = new PargoPickupAddress();
  point.storeName = text('storeName');
  point.streetAddress = text('address1');
  point.suburb = text('suburb');
  point.city = text('city');
  point.postalCode = text('postalcode');
  point.businessHours = text('businessHours');
  point.pargoPointCode = text('pargoPointCode');
  return point;
}
