import { OrderProducts } from '../../classes/order';
import { deliveryFee } from '../../shared/money';

/** What an order cost: its products plus the flat delivery fee. */
export function calculateTotal(products: readonly OrderProducts[]): number {
  return products.reduce((sum, p) => sum + p.price * p.quantity, 0) + deliveryFee;
}
